/*
 * Splits a URL pattern constructor string into the component patterns of a UrlPatternInit by
 * walking its pattern tokens with a state machine. parse_constructor_string decodes the UTF-8
 * input, tokenizes it and hands both to ConstructorStringParser::run, which moves index_ over the
 * tokens. change_state cuts the text from component_start_ up to the current token into the
 * component of the state being left, and fills in components the jump implies. Rewinding sends
 * index_ back to the component's start so the same tokens are read again in another state, as when
 * a ':' shows that the text so far was a protocol. Tokens inside a group are skipped, so
 * separators there split nothing.
 */
#include "platform/url/constructor_string.hpp"

#include <vector>

#include "platform/url/pattern_string.hpp"
#include "platform/url/text.hpp"

namespace corv::url::detail {

// Defined with the matcher: whether the protocol pattern admits a special scheme.
corv::Result<bool, std::string> protocol_pattern_is_special(std::string_view protocol_pattern);

namespace {

// Init and Authority only look ahead and own no component; Done ends the walk.
enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

// change_state never calls this for Init, Authority or Done, so the default serves only Hash.
UrlComponent component_of(State state) {
  switch (state) {
    case State::Protocol:
      return UrlComponent::Protocol;
    case State::Username:
      return UrlComponent::Username;
    case State::Password:
      return UrlComponent::Password;
    case State::Hostname:
      return UrlComponent::Hostname;
    case State::Port:
      return UrlComponent::Port;
    case State::Pathname:
      return UrlComponent::Pathname;
    case State::Search:
      return UrlComponent::Search;
    default:
      return UrlComponent::Hash;
  }
}

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  // increment_ is reset each round and zeroed by change_state and rewind, which move index_
  // themselves; the add at the end of a round then steps one token only when neither of them ran.
  corv::Result<UrlPatternInit, std::string> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // No ':' at the top level means the input is relative: its first token picks the state,
        // e.g. "?q=1" becomes Search from token 1 and "/a" Pathname from token 0, and the walk
        // restarts from there.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        // Authority ended without an '@': the same tokens are read again as the hostname.
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      // Within a group separators split nothing; only the matching Close lets the walk look at
      // tokens again, and that Close goes on to the state switch.
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // Rewinding reads the protocol again from token 0 up to this same ':'.
          if (is_char(index_, U':')) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_char(index_, U':')) {
            auto special = protocol_pattern_is_special(component_string());
            if (!special) return corv::fail(special.error());
            protocol_is_special_ = special.value();
            State next = State::Pathname;
            size_t skip = 1;
            // After "https:" a "//" skips three tokens into Authority; "https:x" still goes to
            // Authority, just past the ':', because the scheme is special, while "data:x" goes to
            // Pathname.
            if (is_char(index_ + 1, U'/') && is_char(index_ + 2, U'/')) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_is_special_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          // Authority only looks ahead: an '@' before the host's end means credentials, so the
          // walk rewinds to read them as Username; otherwise it rewinds to read a Hostname.
          if (is_char(index_, U'@')) {
            rewind_and_set_state(State::Username);
          } else if (is_char(index_, U'/') || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::Hostname);
          }
          break;
        case State::Username:
          if (is_char(index_, U':')) {
            change_state(State::Password, 1);
          } else if (is_char(index_, U'@')) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_char(index_, U'@')) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Brackets are counted so that the ':'s of "[::1]" start no port.
          if (is_char(index_, U'[')) {
            ++ipv6_depth_;
          } else if (is_char(index_, U']')) {
            --ipv6_depth_;
          } else if (is_char(index_, U':') && ipv6_depth_ == 0) {
            change_state(State::Port, 1);
          } else if (is_char(index_, U'/')) {
            // A skip of 0 keeps the '/' as the pathname's first character.
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_char(index_, U'/')) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done:
          break;
      }
      index_ += increment_;
    }
    // A hostname without a port means the empty port, not any port.
    if (result_[UrlComponent::Hostname] && !result_[UrlComponent::Port]) {
      result_[UrlComponent::Port] = std::string();
    }
    return std::move(result_);
  }

 private:
  bool has(UrlComponent c) const { return result_[c].has_value(); }

  // Saves the text of the state being left, then fills in what a jump past components implies:
  // leaving the protocol or credentials for a later part gives an empty hostname; leaving anything
  // up to the port for search or hash gives pathname "/" for a special protocol, else ""; reaching
  // hash from up to the pathname gives an empty search. Components already set are kept. The next
  // component then starts skip tokens on, and increment_ is zeroed because index_ has already
  // moved.
  void change_state(State next, size_t skip) {
    if (state_ != State::Init && state_ != State::Authority && state_ != State::Done) {
      result_[component_of(state_)] = component_string();
    }
    if (state_ != State::Init && next != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                               state_ == State::Username || state_ == State::Password;
      const bool through_port = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host &&
          (next == State::Port || next == State::Pathname || next == State::Search ||
           next == State::Hash) &&
          !has(UrlComponent::Hostname)) {
        result_[UrlComponent::Hostname] = std::string();
      }
      if (through_port && (next == State::Search || next == State::Hash) &&
          !has(UrlComponent::Pathname)) {
        result_[UrlComponent::Pathname] = protocol_is_special_ ? "/" : "";
      }
      if ((through_port || state_ == State::Pathname) && next == State::Hash &&
          !has(UrlComponent::Search)) {
        result_[UrlComponent::Search] = std::string();
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lookahead past the end reads the last token instead, e.g. index_ + 2 after a final ':'.
  const Token& safe_token(size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // Only single-character literal tokens count, so a name, regexp or modifier token never acts as
  // a separator.
  bool is_char(size_t index, char32_t value) const {
    const Token& token = safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  // A '?' that is not a plain character starts the search only at the start or when it does not
  // follow a name, regexp, group close or asterisk; after those it is the modifier that makes the
  // part optional, as in "/:id?".
  bool is_search_prefix() const {
    if (is_char(index_, U'?')) return true;
    if (tokens_[index_].value != U"?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp ||
             previous == TokenType::Close || previous == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_char(index_, U'#'); }

  // Token indexes are offsets into the decoded input, so the text runs from the component's first
  // token to the current one and is encoded back to UTF-8.
  std::string component_string() const {
    const size_t begin = safe_token(component_start_).index;
    const size_t end = tokens_[index_].index;
    return utf8_encode(std::u32string_view(input_).substr(begin, end - begin));
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  size_t component_start_ = 0;
  size_t index_ = 0;
  size_t increment_ = 1;
  size_t group_depth_ = 0;
  long ipv6_depth_ = 0;
  bool protocol_is_special_ = false;
  State state_ = State::Init;
};

}  // namespace

// Tokenizer errors come back as they are; otherwise the parser gets the decoded text together with
// the tokens that index into it.
corv::Result<UrlPatternInit, std::string> parse_constructor_string(std::string_view input) {
  std::u32string text = utf8_decode(input);
  auto tokens = tokenize(text, true);
  if (!tokens) return corv::fail(tokens.error());
  return ConstructorStringParser(std::move(text), std::move(tokens.value())).run();
}

}  // namespace corv::url::detail
