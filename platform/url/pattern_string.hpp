// Pattern strings of URL patterns: tokenizer, parser into parts, and the normalised text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.hpp"

namespace corv::url::detail {

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar
};

struct Token {
  TokenType type = TokenType::InvalidChar;
  size_t index = 0;  // code-point offset in the input
  std::u32string value;
};

// Strict tokenizing fails on malformed syntax; lenient tokenizing turns it into InvalidChar.
corv::Result<std::vector<Token>, std::string> tokenize(std::u32string_view input, bool lenient);

bool is_valid_name_code_point(char32_t c, bool first);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;  // fixed text (encoded) or regexp source
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct PatternOptions {
  char32_t delimiter = 0;  // 0: none
  char32_t prefix = 0;     // 0: none
};

// Validates and canonicalises a piece of fixed text; std::nullopt when it is invalid.
using EncodingCallback = std::function<std::optional<std::string>(std::string_view)>;

corv::Result<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                  const PatternOptions& options,
                                                                  const EncodingCallback& encode);

// The normalised pattern text of a part list.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// Backslash-escapes the characters that have a meaning in pattern strings.
std::string escape_pattern_string(std::string_view input);

}  // namespace corv::url::detail
