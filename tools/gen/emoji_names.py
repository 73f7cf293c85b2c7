#!/usr/bin/env python3
"""Writes src/render/emoji_names.cpp: emoji short names (":mountain:") to their characters.

Names come from two places:
  * Unicode's emoji-test.txt (Unicode 15.0, Unicode licence, see src/render/emoji_names.LICENSE):
    every fully-qualified emoji without a skin tone or hair modifier, its CLDR short name
    lower-cased, with spaces and "-" made "_" and other punctuation dropped
    ("star-struck" -> star_struck, "thumbs up" -> thumbs_up);
  * ALIASES below, written here: the shorter names the forum's emoji picker uses for common
    emoji (":+1:", ":slight_smile:", ":heart_eyes:"), where they differ from the CLDR name.

Names are sorted by bytes and stored in one blob, the characters (UTF-8) in another.

Usage: tools/gen/emoji_names.py EMOJI-TEST.TXT [OUTPUT]   (default: src/render/emoji_names.cpp)
"""
import os
import re
import sys

# name -> the CLDR short name it stands for
ALIASES = {
    "+1": "thumbs up", "thumbsup": "thumbs up", "-1": "thumbs down", "thumbsdown": "thumbs down",
    "slight_smile": "slightly smiling face", "smile": "grinning face with smiling eyes",
    "smiley": "grinning face with big eyes", "grinning": "grinning face", "grin": "beaming face with smiling eyes",
    "laughing": "grinning squinting face", "sweat_smile": "grinning face with sweat", "joy": "face with tears of joy",
    "rofl": "rolling on the floor laughing", "blush": "smiling face with smiling eyes",
    "innocent": "smiling face with halo", "wink": "winking face", "relaxed": "smiling face",
    "heart_eyes": "smiling face with heart-eyes", "kissing_heart": "face blowing a kiss",
    "yum": "face savoring food", "stuck_out_tongue": "face with tongue", "sunglasses": "smiling face with sunglasses",
    "smirk": "smirking face", "neutral_face": "neutral face", "expressionless": "expressionless face",
    "unamused": "unamused face", "roll_eyes": "face with rolling eyes", "thinking": "thinking face",
    "flushed": "flushed face", "disappointed": "disappointed face", "worried": "worried face",
    "angry": "angry face", "rage": "enraged face", "cry": "crying face", "sob": "loudly crying face",
    "scream": "face screaming in fear", "confused": "confused face", "sweat": "downcast face with sweat",
    "sleeping": "sleeping face", "mask": "face with medical mask", "upside_down_face": "upside-down face",
    "slightly_frowning_face": "slightly frowning face", "frowning": "frowning face with open mouth",
    "open_mouth": "face with open mouth", "hushed": "hushed face", "astonished": "astonished face",
    "zipper_mouth_face": "zipper-mouth face", "nerd_face": "nerd face", "hugs": "smiling face with open hands",
    "hugging_face": "smiling face with open hands", "star_struck": "star-struck", "partying_face": "partying face",
    "exploding_head": "exploding head", "face_with_monocle": "face with monocle", "shushing_face": "shushing face",
    "heart": "red heart", "broken_heart": "broken heart", "sparkling_heart": "sparkling heart",
    "clap": "clapping hands", "pray": "folded hands", "muscle": "flexed biceps", "wave": "waving hand",
    "ok_hand": "OK hand", "v": "victory hand", "raised_hands": "raising hands", "point_up": "index pointing up",
    "point_right": "backhand index pointing right", "point_left": "backhand index pointing left",
    "point_down": "backhand index pointing down", "fist": "raised fist", "punch": "oncoming fist",
    "handshake": "handshake", "eyes": "eyes", "tada": "party popper", "fire": "fire", "rocket": "rocket",
    "star": "star", "star2": "glowing star", "sparkles": "sparkles", "zap": "high voltage", "boom": "collision",
    "100": "hundred points", "white_check_mark": "check mark button", "heavy_check_mark": "check mark",
    "x": "cross mark", "warning": "warning", "question": "red question mark", "exclamation": "red exclamation mark",
    "bulb": "light bulb", "memo": "memo", "pencil": "memo", "pencil2": "pencil", "bug": "bug",
    "chart_with_upwards_trend": "chart increasing", "chart_with_downwards_trend": "chart decreasing",
    "moneybag": "money bag", "dollar": "dollar banknote", "gem": "gem stone", "lock": "locked",
    "unlock": "unlocked", "key": "key", "bell": "bell", "link": "link", "hammer": "hammer",
    "gear": "gear", "mag": "magnifying glass tilted left", "calendar": "tear-off calendar",
    "hourglass": "hourglass done", "coffee": "hot beverage", "beer": "beer mug", "cake": "shortcake",
    "sunny": "sun", "cloud": "cloud", "umbrella": "umbrella with rain drops", "snowflake": "snowflake",
    "earth_asia": "globe showing Asia-Australia", "dog": "dog face", "cat": "cat face", "smile_cat": "grinning cat with smiling eyes",
    "see_no_evil": "see-no-evil monkey", "poop": "pile of poo", "hankey": "pile of poo", "skull": "skull",
    "ghost": "ghost", "robot": "robot", "alien": "alien", "crown": "crown", "trophy": "trophy",
    "medal_sports": "sports medal", "checkered_flag": "chequered flag", "triangular_flag_on_post": "triangular flag",
    "arrow_up": "up arrow", "arrow_down": "down arrow", "arrow_right": "right arrow", "arrow_left": "left arrow",
    "heavy_plus_sign": "plus", "heavy_minus_sign": "minus", "no_entry": "no entry", "stop_sign": "stop sign",
    "construction": "construction", "speech_balloon": "speech balloon", "thought_balloon": "thought balloon",
    "email": "e-mail", "envelope": "envelope", "package": "package", "books": "books", "book": "open book",
    "computer": "laptop", "iphone": "mobile phone", "keyboard": "keyboard", "wrench": "wrench",
    "hammer_and_wrench": "hammer and wrench", "mountain": "mountain", "open_hands": "open hands",
    "laughing_face": "grinning squinting face", "raised_hand": "raised hand", "metal": "sign of the horns",
}


def short_name(cldr):
    name = cldr.lower().replace(" ", "_").replace("-", "_")
    name = re.sub(r"[^a-z0-9_+]", "", name)
    return re.sub(r"_+", "_", name).strip("_")


def octal(data):
    return "".join("\\%03o" % b for b in data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "src/render/emoji_names.cpp")
    by_cldr = {}
    names = {}
    version = "unknown"
    with open(sys.argv[1], encoding="utf-8") as f:
        for raw in f:
            if raw.startswith("# Version:"):
                version = raw.split(":", 1)[1].strip()
            if "; fully-qualified" not in raw:
                continue
            points, rest = raw.split(";", 1)
            cldr = rest.split("#", 1)[1].strip().split(" ", 2)[2]  # "😀 E1.0 grinning face"
            if ":" in cldr:  # skin tones, hair styles and the like
                continue
            chars = "".join(chr(int(p, 16)) for p in points.split())
            by_cldr.setdefault(cldr, chars)
            names.setdefault(short_name(cldr), chars)
    for alias, cldr in ALIASES.items():
        if cldr not in by_cldr:
            sys.exit(f"alias {alias}: no emoji named {cldr!r}")
        names[alias] = by_cldr[cldr]
    items = sorted((n.encode(), c.encode()) for n, c in names.items())
    name_blob = b"".join(n for n, _ in items)
    char_blob = b"".join(c for _, c in items)
    lines = [
        "// Generated by tools/gen/emoji_names.py from Unicode's emoji-test.txt (" + version + ")",
        "// and the aliases in that script. Unicode data: see emoji_names.LICENSE. Do not edit.",
        '#include "render/emoji_names.hpp"',
        "",
        "#include <algorithm>",
        "#include <cstdint>",
        "",
        "namespace lm::render {",
        "namespace {",
        "",
        "struct Entry {",
        "    std::uint16_t name, nameLen;",
        "    std::uint16_t chars, charsLen;",
        "};",
        "",
    ]
    lines.append("constexpr char kNames[] =")
    for i in range(0, len(items), 12):
        lines.append('    "' + b"".join(n for n, _ in items[i:i + 12]).decode() + '"')
    lines.append(";")
    lines.append("constexpr char kChars[] =")
    for i in range(0, len(items), 12):
        lines.append('    "' + octal(b"".join(c for _, c in items[i:i + 12])) + '"')
    lines.append(";")
    lines.append("constexpr Entry kEntries[] = {")
    n_off = c_off = 0
    row = []
    for n, c in items:
        row.append("{%d,%d,%d,%d}" % (n_off, len(n), c_off, len(c)))
        n_off += len(n)
        c_off += len(c)
        if len(row) == 8:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    lines.append("};")
    assert n_off < 65536 and c_off < 65536
    lines += [
        "",
        "}  // namespace",
        "",
        "std::string_view EmojiForName(std::string_view name) {",
        "    const auto key = [](const Entry& e) { return std::string_view(kNames + e.name, e.nameLen); };",
        "    const auto* it = std::lower_bound(std::begin(kEntries), std::end(kEntries), name,",
        "                                      [&](const Entry& e, std::string_view n) { return key(e) < n; });",
        "    if (it == std::end(kEntries) || key(*it) != name) return {};",
        "    return std::string_view(kChars + it->chars, it->charsLen);",
        "}",
        "",
        "}  // namespace lm::render",
        "",
    ]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print(f"{len(items)} names, {len(name_blob)} + {len(char_blob)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
