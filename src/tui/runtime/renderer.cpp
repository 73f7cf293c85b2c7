#include "tui/runtime/renderer.hpp"

namespace lm::tui {

std::string Renderer::Frame(std::string_view view, int) {
    std::string out(view);
    bytes_ += out.size();
    return out;
}
void Renderer::Invalidate() { full_ = true; }

}  // namespace lm::tui
