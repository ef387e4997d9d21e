// The basic URL parser: a state machine over the input's code points.
#include "platform/url/parser.hpp"

#include "platform/url/host.hpp"
#include "platform/url/text.hpp"

namespace corv::url {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

namespace {

constexpr char32_t kEof = char32_t(-1);

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_c0_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D; }

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::u32string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (detail::ascii_lower(s[i]) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}
bool is_single_dot(std::u32string_view s) {
  return equals_ignoring_ascii_case(s, ".") || equals_ignoring_ascii_case(s, "%2e");
}
bool is_double_dot(std::u32string_view s) {
  return equals_ignoring_ascii_case(s, "..") || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace

namespace detail {
std::optional<ParseError> check_input_length(size_t size) {
  if (size > kMaxInputBytes) return ParseError::Overflow;
  return std::nullopt;
}
}  // namespace detail

class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}
  // Re-parses one component of `url` from `state`, as the pattern canonicalisation needs.
  Parser(std::u32string input, Url url, State state)
      : input_(std::move(input)), base_(nullptr), url_(std::move(url)), override_(state) {}

  corv::Result<Url, ParseError> run() {
    State state = override_.value_or(State::SchemeStart);
    const bool has_override = override_.has_value();
    std::u32string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const size_t n = input_.size();
    // `p` may step one before the start ("decrease pointer"); it is unsigned, so that position
    // wraps and the increment at the end of each step brings it back to 0.
    size_t p = 0;
    const auto remaining_starts_with = [&](char32_t a) { return p + 1 < n && input_[p + 1] == a; };

    while (true) {
      const char32_t c = p < n ? input_[p] : kEof;
      switch (state) {
        case State::SchemeStart:
          if (is_ascii_alpha(c)) {
            buffer.push_back(detail::ascii_lower(c));
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --p;
          }
          break;

        case State::Scheme:
          if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
            buffer.push_back(detail::ascii_lower(c));
          } else if (c == ':') {
            url_.scheme_ = detail::utf8_encode(buffer);
            buffer.clear();
            if (url_.scheme_ == "file") {
              state = State::File;
            } else if (url_.is_special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
              state = State::SpecialRelativeOrAuthority;
            } else if (url_.is_special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (remaining_starts_with('/')) {
              state = State::PathOrAuthority;
              ++p;
            } else {
              url_.opaque_path_ = true;
              url_.path_.assign(1, std::string());
              state = State::OpaquePath;
            }
          } else {
            buffer.clear();
            state = State::NoScheme;
            p = size_t(-1);
          }
          break;

        case State::NoScheme:
          if (base_ == nullptr) return corv::fail(ParseError::RelativeUrlWithoutBase);
          if (base_->opaque_path_ && c != '#') {
            return corv::fail(ParseError::RelativeUrlWithCannotBeABaseBase);
          }
          if (base_->opaque_path_) {
            url_.scheme_ = base_->scheme_;
            url_.opaque_path_ = true;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (base_->scheme_ != "file") {
            state = State::Relative;
            --p;
          } else {
            state = State::File;
            --p;
          }
          break;

        case State::SpecialRelativeOrAuthority:
          if (c == '/' && remaining_starts_with('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::Relative;
            --p;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p;
          }
          break;

        case State::Relative:
          url_.scheme_ = base_->scheme_;
          if (c == '/') {
            state = State::RelativeSlash;
          } else if (url_.is_special() && c == '\\') {
            state = State::RelativeSlash;
          } else {
            copy_authority_from_base();
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_ = std::string();
              state = State::Query;
            } else if (c == '#') {
              url_.fragment_ = std::string();
              state = State::Fragment;
            } else if (c != kEof) {
              url_.query_.reset();
              shorten_path();
              state = State::Path;
              --p;
            }
          }
          break;

        case State::RelativeSlash:
          if (url_.is_special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::Authority;
          } else {
            copy_authority_from_base();
            state = State::Path;
            --p;
          }
          break;

        case State::SpecialAuthoritySlashes:
          if (c == '/' && remaining_starts_with('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::SpecialAuthorityIgnoreSlashes;
            --p;
          }
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p;
          }
          break;

        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer.insert(0, U"%40");
            at_sign_seen = true;
            for (char32_t cp : buffer) {
              if (cp == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              std::string& target = password_token_seen ? url_.password_ : url_.username_;
              detail::append_percent_encoded(target, cp, EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (url_.is_special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return corv::fail(ParseError::EmptyHost);
            p -= buffer.size() + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer.push_back(c);
          }
          break;

        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return corv::fail(ParseError::EmptyHost);
            if (has_override) return corv::fail(ParseError::InvalidDomainCharacter);
            auto host = detail::parse_host(buffer, !url_.is_special());
            if (!host) return corv::fail(host.error());
            url_.host_ = std::move(host.value());
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (url_.is_special() && c == '\\')) {
            --p;
            if (url_.is_special() && buffer.empty()) return corv::fail(ParseError::EmptyHost);
            if (has_override && buffer.empty() &&
                (!url_.username_.empty() || !url_.password_.empty() || url_.port_)) {
              return corv::fail(ParseError::EmptyHost);
            }
            auto host = detail::parse_host(buffer, !url_.is_special());
            if (!host) return corv::fail(host.error());
            url_.host_ = std::move(host.value());
            buffer.clear();
            state = State::PathStart;
            if (has_override) return std::move(url_);
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(c);
          }
          break;

        case State::Port:
          if (is_ascii_digit(c)) {
            buffer.push_back(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (url_.is_special() && c == '\\') || has_override) {
            if (!buffer.empty()) {
              uint32_t port = 0;
              for (char32_t d : buffer) {
                port = port * 10 + (d - '0');
                if (port > 65535) return corv::fail(ParseError::InvalidPort);
              }
              if (default_port(url_.scheme_) == port) {
                url_.port_.reset();
              } else {
                url_.port_ = static_cast<uint16_t>(port);
              }
              buffer.clear();
              if (has_override) return std::move(url_);
            }
            if (has_override) return corv::fail(ParseError::InvalidPort);
            state = State::PathStart;
            --p;
          } else {
            return corv::fail(ParseError::InvalidPort);
          }
          break;

        case State::File:
          url_.scheme_ = "file";
          url_.host_ = std::string();
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.path_ = base_->path_;
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_ = std::string();
              state = State::Query;
            } else if (c == '#') {
              url_.fragment_ = std::string();
              state = State::Fragment;
            } else if (c != kEof) {
              url_.query_.reset();
              if (!starts_with_windows_drive_letter(rest(p))) {
                shorten_path();
              } else {
                url_.path_.clear();
              }
              state = State::Path;
              --p;
            }
          } else {
            state = State::Path;
            --p;
          }
          break;

        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            if (base_ != nullptr && base_->scheme_ == "file") {
              url_.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(rest(p)) && !base_->path_.empty() &&
                  is_normalized_windows_drive_letter(base_->path_[0])) {
                url_.path_.push_back(base_->path_[0]);
              }
            }
            state = State::Path;
            --p;
          }
          break;

        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              // The buffer is kept: it becomes the first path segment.
              state = State::Path;
            } else if (buffer.empty()) {
              url_.host_ = std::string();
              state = State::PathStart;
            } else {
              auto host = detail::parse_host(buffer, !url_.is_special());
              if (!host) return corv::fail(host.error());
              if (host.value() == "localhost") host.value().clear();
              url_.host_ = std::move(host.value());
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer.push_back(c);
          }
          break;

        case State::PathStart:
          if (url_.is_special()) {
            state = State::Path;
            if (c != '/' && c != '\\') --p;
          } else if (!has_override && c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (!has_override && c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p;
          } else if (has_override && !url_.host_) {
            url_.path_.emplace_back();
          }
          break;

        case State::Path:
          if (c == kEof || c == '/' || (url_.is_special() && c == '\\') ||
              (!has_override && (c == '?' || c == '#'))) {
            const bool slash = c == '/' || (url_.is_special() && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) url_.path_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url_.path_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              url_.path_.push_back(encode_path_segment(buffer));
            }
            buffer.clear();
            if (c == '?' && !has_override) {
              url_.query_ = std::string();
              state = State::Query;
            }
            if (c == '#' && !has_override) {
              url_.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            buffer.push_back(c);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c == ' ') {
            const bool before_query_or_fragment =
                remaining_starts_with('?') || remaining_starts_with('#');
            url_.path_[0] += before_query_or_fragment ? "%20" : " ";
          } else if (c != kEof) {
            detail::append_percent_encoded(url_.path_[0], c, EncodeSet::C0Control);
          }
          break;

        case State::Query:
          if ((c == '#' && !has_override) || c == kEof) {
            const EncodeSet set = url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            for (char32_t q : buffer) detail::append_percent_encoded(*url_.query_, q, set);
            buffer.clear();
            if (c == '#') {
              url_.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            buffer.push_back(c);
          }
          break;

        case State::Fragment:
          if (c != kEof) detail::append_percent_encoded(*url_.fragment_, c, EncodeSet::Fragment);
          break;
      }
      if (p == n) break;
      ++p;
    }
    return std::move(url_);
  }

  static corv::Result<Url, ParseError> reparse(std::u32string input, const Url& url, State state) {
    return Parser(std::move(input), url, state).run();
  }
  static void set_scheme(Url& url, std::string scheme) { url.scheme_ = std::move(scheme); }
  static void clear_path(Url& url) { url.path_.clear(); }
  static void make_opaque_path(Url& url) {
    url.opaque_path_ = true;
    url.path_.assign(1, std::string());
  }
  static void set_query(Url& url, std::string query) { url.query_ = std::move(query); }
  static void set_fragment(Url& url, std::string fragment) { url.fragment_ = std::move(fragment); }

 private:
  std::u32string_view rest(size_t p) const {
    return p < input_.size() ? std::u32string_view(input_).substr(p) : std::u32string_view();
  }

  static std::string encode_path_segment(std::u32string_view segment) {
    return detail::percent_encode(segment, EncodeSet::Path);
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_[0])) {
      return;
    }
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  std::optional<State> override_;
};

corv::Result<Url, ParseError> parse(std::string_view input, const Url* base) {
  if (auto overflow = detail::check_input_length(input.size())) return corv::fail(*overflow);
  std::u32string text = detail::utf8_decode(input);
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_c0_or_space(text[begin])) ++begin;
  while (end > begin && is_c0_or_space(text[end - 1])) --end;
  std::u32string cleaned;
  cleaned.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(text[i])) cleaned.push_back(text[i]);
  }
  return Parser(std::move(cleaned), base).run();
}

namespace detail {
namespace {

std::u32string without_tabs_and_newlines(std::string_view value) {
  std::u32string text = utf8_decode(value);
  std::erase_if(text, is_tab_or_newline);
  return text;
}

const Url& dummy_url() {
  static const Url url = parse("https://dummy.invalid/").value();
  return url;
}

}  // namespace

std::optional<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = parse(std::string(value) + "://dummy.invalid/");
  if (!url) return std::nullopt;
  return url->scheme();
}

std::string canonicalize_username(std::string_view value) {
  return percent_encode(utf8_decode(value), EncodeSet::Userinfo);
}

std::string canonicalize_password(std::string_view value) {
  return percent_encode(utf8_decode(value), EncodeSet::Userinfo);
}

std::optional<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = Parser::reparse(without_tabs_and_newlines(value), dummy_url(), State::Host);
  if (!url) return std::nullopt;
  return url->hostname();
}

std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!is_ascii_hex_digit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::optional<std::string> canonicalize_port(std::string_view value,
                                             std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  Url base = dummy_url();
  if (protocol) Parser::set_scheme(base, std::string(*protocol));
  auto url = Parser::reparse(without_tabs_and_newlines(value), base, State::Port);
  if (!url) return std::nullopt;
  return url->port();
}

std::optional<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // The marker keeps the parser from adding its own leading slash or folding a leading dot.
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url base = dummy_url();
  Parser::clear_path(base);
  auto url = Parser::reparse(without_tabs_and_newlines(modified), base, State::PathStart);
  if (!url) return std::nullopt;
  std::string result = url->pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url base = dummy_url();
  Parser::make_opaque_path(base);
  auto url = Parser::reparse(without_tabs_and_newlines(value), base, State::OpaquePath);
  if (!url) return std::nullopt;
  return url->pathname();
}

std::optional<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url base = dummy_url();
  Parser::set_query(base, std::string());
  auto url = Parser::reparse(without_tabs_and_newlines(value), base, State::Query);
  if (!url) return std::nullopt;
  return url->query().value_or("");
}

std::optional<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url base = dummy_url();
  Parser::set_fragment(base, std::string());
  auto url = Parser::reparse(without_tabs_and_newlines(value), base, State::Fragment);
  if (!url) return std::nullopt;
  return url->fragment().value_or("");
}

}  // namespace detail
}  // namespace corv::url
