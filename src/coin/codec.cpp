/*
 * Turns JSON text into the module's records by passing it to model::DecodeJSON. The template body
 * is visible here alone, so other sources link against the instantiations listed below.
 */
#include "coin/codec.hpp"

#include "model/codec.hpp"

namespace lm::coin {

// A new record needs its own instantiation line below; without one, a caller of decodeRecord for
// it compiles but fails to link.
template <class T>
Result<T> decodeRecord(std::string_view body) {
    return model::DecodeJSON<T>(body);
}

template Result<MeResponse> decodeRecord<MeResponse>(std::string_view);
template Result<MarketsResponse> decodeRecord<MarketsResponse>(std::string_view);
template Result<MarketDetailResponse> decodeRecord<MarketDetailResponse>(std::string_view);
template Result<OrderResponse> decodeRecord<OrderResponse>(std::string_view);
template Result<LedgerResponse> decodeRecord<LedgerResponse>(std::string_view);
template Result<RewardResponse> decodeRecord<RewardResponse>(std::string_view);
template Result<Market> decodeRecord<Market>(std::string_view);
template Result<Position> decodeRecord<Position>(std::string_view);
template Result<Order> decodeRecord<Order>(std::string_view);
template Result<Session> decodeRecord<Session>(std::string_view);
template Result<APIErrorBody> decodeRecord<APIErrorBody>(std::string_view);
template Result<TokenPayload> decodeRecord<TokenPayload>(std::string_view);

}  // namespace lm::coin
