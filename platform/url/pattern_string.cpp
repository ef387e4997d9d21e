/*
 * Converts URL pattern strings into a list of parts and back again. Tokenizer scans the decoded
 * code points into tokens: in lenient mode a bad construct becomes an InvalidChar token, and in
 * strict mode it fails the whole scan. PatternParser consumes those tokens left to right. It
 * gathers literal text in pending_ until a group or the end forces it through the encoding
 * callback as a FixedText part. generate_pattern_string rebuilds text from parts, adding braces
 * and backslashes where plain text would parse back differently. parse_pattern_string always
 * tokenizes strictly.
 */
#include "platform/url/pattern_string.hpp"

#include <unicode/uchar.h>

#include "platform/url/text.hpp"

namespace corv::url::detail {
namespace {

// index_ is the start of the token being read, and next_ is the position just after cp_. Every
// branch of run() must move index_ forward through add or error, or the loop would never end.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, bool lenient) : input_(input), lenient_(lenient) {}

  corv::Result<std::vector<Token>, std::string> run() {
    while (index_ < input_.size()) {
      seek(index_);
      if (cp_ == '*') {
        add_default(TokenType::Asterisk);
      } else if (cp_ == '+' || cp_ == '?') {
        add_default(TokenType::OtherModifier);
      } else if (cp_ == '\\') {
        // A backslash in the last position escapes nothing. In lenient mode the backslash alone
        // becomes an InvalidChar and scanning moves past it.
        if (index_ == input_.size() - 1) {
          if (!error(next_, index_)) return corv::fail(error_text("a trailing backslash"));
          continue;
        }
        // The token's value is only the escaped code point, and the token ends just after it. For
        // "\:" the value is ":".
        const size_t escaped = next_;
        next();
        add(TokenType::EscapedChar, next_, escaped, next_ - escaped);
      } else if (cp_ == '{') {
        add_default(TokenType::Open);
      } else if (cp_ == '}') {
        add_default(TokenType::Close);
      } else if (cp_ == ':') {
        // Scans the longest valid name after the colon, with the first code point held to the
        // stricter start rules. For ":id/" the name is "id" and index_ moves to "/".
        size_t position = next_;
        const size_t start = position;
        while (position < input_.size()) {
          seek(position);
          if (!is_valid_name_code_point(cp_, position == start)) break;
          position = next_;
        }
        // No name character follows the colon. error(start, index_) spans just the colon, so
        // lenient mode records it alone.
        if (position <= start) {
          if (!error(start, index_)) return corv::fail(error_text("a \":\" without a name"));
          continue;
        }
        add(TokenType::Name, position, start, position - start);
      } else if (cp_ == '(') {
        // regexp() returns true in lenient mode even when the group is bad, because it has already
        // recorded an InvalidChar.
        if (!regexp()) return corv::fail(error_text("a malformed regular expression group"));
      } else {
        add_default(TokenType::Char);
      }
    }
    add(TokenType::End, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  // Returns false when the error is fatal (strict policy).
  bool regexp() {
    // Scans from just after "(" and counts nesting depth until the matching ")". The group must be
    // ASCII only and must not start with "?", and a backslash must be followed by an ASCII code
    // point. Each nested "(" must be followed by "?".
    size_t depth = 1;
    size_t position = next_;
    const size_t start = position;
    bool failed = false;
    while (position < input_.size()) {
      seek(position);
      // On any failure, error(start, index_) records only the opening "(" as InvalidChar. index_
      // becomes start, so scanning resumes inside the group.
      if (cp_ > 0x7F) {
        if (!error(start, index_)) return false;
        failed = true;
        break;
      }
      if (position == start && cp_ == '?') {
        if (!error(start, index_)) return false;
        failed = true;
        break;
      }
      if (cp_ == '\\') {
        if (position == input_.size() - 1) {
          if (!error(start, index_)) return false;
          failed = true;
          break;
        }
        next();
        if (cp_ > 0x7F) {
          if (!error(start, index_)) return false;
          failed = true;
          break;
        }
        position = next_;
        continue;
      }
      if (cp_ == ')') {
        if (--depth == 0) {
          position = next_;
          break;
        }
      } else if (cp_ == '(') {
        ++depth;
        if (position == input_.size() - 1) {
          if (!error(start, index_)) return false;
          failed = true;
          break;
        }
        const size_t temporary = next_;
        next();
        if (cp_ != '?') {
          if (!error(start, index_)) return false;
          failed = true;
          break;
        }
        // Rewinds so that the "?" after a nested "(" is scanned again as an ordinary code point.
        next_ = temporary;
      }
      position = next_;
    }
    // The InvalidChar was already added, so no Regexp token is made.
    if (failed) return true;
    // Depth above zero means the input ended before the closing ")".
    if (depth != 0) return error(start, index_);
    // position is just past ")", and start is just past "(". For "(\d+)" at index 0: start=1,
    // position=5, length=3, value "\d+".
    const size_t length = position - start - 1;
    // An empty group "()" is an error.
    if (length == 0) return error(start, index_);
    add(TokenType::Regexp, position, start, length);
    return true;
  }

  std::string error_text(const char* what) const {
    return "pattern \"" + utf8_encode(input_) + "\" has " + what;
  }

  // Reads the code point at next_ and advances past it. Callers check that next_ is inside the
  // input first.
  void next() {
    cp_ = input_[next_];
    ++next_;
  }
  void seek(size_t index) {
    next_ = index;
    next();
  }
  // The token records index_ as its start, and index_ then jumps to next_position.
  void add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    tokens_.push_back({type, index_, std::u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default(TokenType type) { add(type, next_, index_, next_ - index_); }
  // In strict mode it returns false so the caller fails. In lenient mode it records the span from
  // value_position to next_position and carries on.
  bool error(size_t next_position, size_t value_position) {
    if (!lenient_) return false;
    add(TokenType::InvalidChar, next_position, value_position, next_position - value_position);
    return true;
  }

  std::u32string_view input_;
  bool lenient_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  size_t next_ = 0;
  char32_t cp_ = 0;
};

// Works byte by byte on UTF-8. Bytes of multi-byte sequences are never ASCII, so they are never
// escaped.
std::string escape_regexp(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// With delimiter "/" this gives "[^\/]+?": a lazy run of code points other than the delimiter.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  std::string out = "[^";
  if (options.delimiter != 0) {
    std::string d;
    append_utf8(d, options.delimiter);
    out += escape_regexp(d);
  }
  return out + "]+?";
}

constexpr std::string_view kFullWildcard = ".*";

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  corv::Result<std::vector<Part>, std::string> run() {
    while (index_ < tokens_.size()) {
      // A single Char just before a name or regexp is a candidate prefix for that group.
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_token != nullptr) {
        std::u32string prefix = char_token != nullptr ? char_token->value : U"";
        // Only a prefix equal to options_.prefix stays attached. With prefix "/", "/:id" gives a
        // part with prefix "/", while "a:id" adds "a" to the fixed text.
        if (!prefix.empty() && (prefix.size() != 1 || prefix[0] != options_.prefix)) {
          pending_ += prefix;
          prefix.clear();
        }
        // Pending text must be emitted before the group so that the parts keep their order.
        if (!flush_pending()) return failure();
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_token, U"", modifier)) return failure();
        continue;
      }
      const Token* fixed = char_token;
      if (fixed == nullptr) fixed = try_consume(TokenType::EscapedChar);
      if (fixed != nullptr) {
        pending_ += fixed->value;
        continue;
      }
      // In "{...}" everything is optional: literal text, then an optional name and regexp, then
      // literal text.
      if (try_consume(TokenType::Open) != nullptr) {
        const std::u32string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_token = try_consume_regexp_or_wildcard(name_token);
        const std::u32string suffix = consume_text();
        if (try_consume(TokenType::Close) == nullptr) {
          error_ = "a \"{\" without its \"}\"";
          return failure();
        }
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_token, suffix, modifier)) return failure();
        continue;
      }
      // Anything left here must be End. A stray "}" or a modifier with nothing to modify fails.
      if (!flush_pending()) return failure();
      if (try_consume(TokenType::End) == nullptr) {
        error_ = "misplaced syntax at \"" + utf8_encode(tokens_[index_].value) + "\"";
        return failure();
      }
    }
    return std::move(parts_);
  }

 private:
  corv::Failure<std::string> failure() const { return corv::fail("pattern has " + error_); }

  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    return token != nullptr ? token : try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // "*" is a full wildcard only without a name, because in ":name*" it is the modifier.
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::Asterisk);
    return token;
  }
  std::u32string consume_text() {
    std::u32string out;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) token = try_consume(TokenType::EscapedChar);
      if (token == nullptr) return out;
      out += token->value;
    }
  }

  // Stores the error message that failure() reports when the callback rejects the text.
  std::optional<std::string> encode(const std::u32string& text) {
    auto encoded = encode_(utf8_encode(text));
    if (!encoded) error_ = "text \"" + utf8_encode(text) + "\" that is not valid in this component";
    return encoded;
  }

  bool flush_pending() {
    if (pending_.empty()) return true;
    auto encoded = encode(pending_);
    if (!encoded) return false;
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(*encoded), Modifier::None, "", "", ""});
    return true;
  }

  bool add_part(const std::u32string& prefix, const Token* name_token, const Token* regexp_token,
                const std::u32string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token != nullptr) {
      if (modifier_token->value == U"?") modifier = Modifier::Optional;
      if (modifier_token->value == U"*") modifier = Modifier::ZeroOrMore;
      if (modifier_token->value == U"+") modifier = Modifier::OneOrMore;
    }
    // "{abc}" with no group and no modifier merges into the surrounding fixed text.
    if (name_token == nullptr && regexp_token == nullptr && modifier == Modifier::None) {
      pending_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    // "{abc}?" becomes a FixedText part of its own carrying the modifier, and "{}?" adds nothing.
    if (name_token == nullptr && regexp_token == nullptr) {
      if (prefix.empty()) return true;
      auto encoded = encode(prefix);
      if (!encoded) return false;
      parts_.push_back({PartType::FixedText, std::move(*encoded), modifier, "", "", ""});
      return true;
    }
    std::string regexp_value;
    if (regexp_token == nullptr) {
      regexp_value = segment_wildcard_;
    } else if (regexp_token->type == TokenType::Asterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = utf8_encode(regexp_token->value);
    }
    PartType type = PartType::Regexp;
    // An explicit regexp whose text equals the segment wildcard is stored as SegmentWildcard too.
    // This holds for the full wildcard as well.
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = utf8_encode(name_token->value);
    } else {
      // Unnamed groups are numbered 0, 1, and so on in order. generate_pattern_string uses the
      // leading digit to tell these names apart from custom names.
      name = std::to_string(next_numeric_name_++);
    }
    // A name, custom or numbered, may appear only once across all parts.
    for (const Part& part : parts_) {
      if (part.name == name) {
        error_ = "the group name \"" + name + "\" twice";
        return false;
      }
    }
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return false;
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return false;
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return true;
  }

  std::vector<Token> tokens_;
  PatternOptions options_;
  // This holds only a reference, so the callback must outlive the parser. parse_pattern_string
  // keeps it alive for the whole run.
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::u32string pending_;
  size_t index_ = 0;
  size_t next_numeric_name_ = 0;
  std::string error_;
};

std::string modifier_text(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::Optional:
      return "?";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      break;
  }
  return "";
}

// Four bytes is enough for one UTF-8 sequence. Empty text yields 0.
char32_t first_code_point(std::string_view text) {
  const std::u32string decoded = utf8_decode(text.substr(0, 4));
  return decoded.empty() ? 0 : decoded[0];
}

}  // namespace

corv::Result<std::vector<Token>, std::string> tokenize(std::u32string_view input, bool lenient) {
  return Tokenizer(input, lenient).run();
}

// "$" is valid anywhere. ZWNJ and ZWJ are valid only after the first code point.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

corv::Result<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                  const PatternOptions& options,
                                                                  const EncodingCallback& encode) {
  // Tokenizing strictly means any malformed syntax fails the parse.
  auto tokens = tokenize(utf8_decode(input), false);
  if (!tokens) return corv::fail(tokens.error());
  return PatternParser(std::move(tokens.value()), options, encode).run();
}

std::string escape_pattern_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Each part is written as group syntax that parse_pattern_string would read back into the same
// part.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  std::string prefix_cp;
  if (options.prefix != 0) append_utf8(prefix_cp, options.prefix);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      }
      continue;
    }
    // Numeric names were generated, so they are not written out.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // A suffix, or a prefix other than the option's prefix code point, can only be written inside
    // braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_cp);
    // Without braces, following text would extend the name, or a following unnamed "(...)" would
    // attach as this name's regexp. For example, ":id" followed by "x" is written "{:id}x".
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // If the previous fixed text ends in the prefix code point, parsing would take that code point
    // as this part's prefix. For example, "/" followed by ":id" with no prefix is written "{:id}".
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::FixedText && !previous->value.empty() && !prefix_cp.empty() &&
        previous->value.back() == prefix_cp[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" is written only where it cannot be read as a modifier of what comes before;
      // otherwise the output is "(.*)".
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::FixedText ||
           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcard) + ")";
      }
    }
    // A suffix that starts with a name code point would lengthen the name, so a backslash ends the
    // name first.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // The modifier follows the closing brace, or the group itself when there is no brace.
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace corv::url::detail
