// The basic URL parser: the Standard's state machine, run over the input's UTF-8 bytes and
// writing the serialisation as it goes. Where a state would take one code point at a time, it
// takes the whole run up to the next byte that matters to it and writes the run in one go.
#include "platform/url/parser.hpp"

#include <cstring>
#include <functional>
#include <string>

#include "platform/url/host.hpp"
#include "platform/url/text.hpp"

namespace corv::url {

using detail::ByteSet;
using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

namespace {

constexpr int kEof = -1;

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

constexpr ByteSet kSchemeBytes = ByteSet::of(
    [](unsigned char b) { return is_ascii_alphanumeric(b) || b == '+' || b == '-' || b == '.'; });
// Where an authority, a host or a path segment ends, by whether the URL is special: a backslash
// ends them only in special URLs.
constexpr ByteSet kEnds[2] = {ByteSet::any_of("/?#"), ByteSet::any_of("/?#\\")};
// A path parsed on its own ends its segments at slashes only.
constexpr ByteSet kSlashes[2] = {ByteSet::any_of("/"), ByteSet::any_of("/\\")};
// What the host state stops at: the ends, ":" before a port, and the brackets around an IPv6
// address, whose ":"s start no port.
constexpr ByteSet kHostStops[2] = {ByteSet::any_of("/?#:[]"), ByteSet::any_of("/?#\\:[]")};
// Tabs and newlines are removed from the input; other bytes below 0x20 are kept.
constexpr ByteSet kTabOrNewline = ByteSet::any_of("\t\n\r");

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (detail::ascii_lower(s[i]) != lower[i]) return false;
  }
  return true;
}
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {
    // Room for the input as it is; percent-escapes and IDNA hosts may still grow it.
    url_.href_.reserve(input.size() + 8);
  }
  // Parses one component from `state` on, into `prefix`: a URL written up to where that
  // component starts, as the pattern canonicalisation needs.
  Parser(std::string_view input, Url prefix, State state)
      : input_(input), base_(nullptr), url_(std::move(prefix)), override_(state) {}

  corv::Result<Url, ParseError> run() {
    State state = override_.value_or(State::SchemeStart);
    const bool has_override = override_.has_value();
    const size_t n = input_.size();
    // The position of the next byte to read; each state moves it past what it consumed.
    size_t p = 0;

    while (true) {
      switch (state) {
        case State::SchemeStart:
          state = p < n && is_ascii_alpha(static_cast<unsigned char>(input_[p])) ? State::Scheme
                                                                                 : State::NoScheme;
          break;

        case State::Scheme: {
          size_t end = p;
          while (end < n && kSchemeBytes.contains(input_[end])) ++end;
          if (at(end) != ':') {
            state = State::NoScheme;
            p = 0;
            break;
          }
          set_scheme_lowercased(input_.substr(0, end));
          p = end + 1;
          if (url_.kind_ == SchemeKind::File) {
            state = State::File;
          } else if (url_.is_special() && base_ != nullptr && base_->scheme() == url_.scheme()) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url_.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            start_opaque_path();
            state = State::OpaquePath;
          }
          break;
        }

        case State::NoScheme:
          if (base_ == nullptr) return corv::fail(ParseError::RelativeUrlWithoutBase);
          if (base_->opaque_path_ && at(p) != '#') {
            return corv::fail(ParseError::RelativeUrlWithCannotBeABaseBase);
          }
          if (base_->opaque_path_) {
            copy_base_without_fragment();
            start_fragment();
            ++p;
            state = State::Fragment;
          } else if (base_->kind_ != SchemeKind::File) {
            state = State::Relative;
          } else {
            state = State::File;
          }
          break;

        case State::SpecialRelativeOrAuthority:
          if (at(p) == '/' && at(p + 1) == '/') {
            state = State::SpecialAuthorityIgnoreSlashes;
            p += 2;
          } else {
            state = State::Relative;
          }
          break;

        case State::PathOrAuthority:
          if (at(p) == '/') {
            state = State::Authority;
            ++p;
          } else {
            state = State::Path;
          }
          break;

        case State::Relative: {
          set_scheme_of_base();
          const int c = at(p);
          if (c == '/' || (url_.is_special() && c == '\\')) {
            state = State::RelativeSlash;
            ++p;
            break;
          }
          copy_authority_from_base();
          copy_path_and_query_from_base();
          if (starts_query_or_fragment(c, state)) {
            ++p;
          } else if (c != kEof) {
            clear_query();
            shorten_path();
            state = State::Path;
          } else {
            return finish();
          }
          break;
        }

        case State::RelativeSlash: {
          const int c = at(p);
          if (url_.is_special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else if (c == '/') {
            state = State::Authority;
            ++p;
          } else {
            copy_authority_from_base();
            state = State::Path;
          }
          break;
        }

        case State::SpecialAuthoritySlashes:
          if (at(p) == '/' && at(p + 1) == '/') p += 2;
          state = State::SpecialAuthorityIgnoreSlashes;
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          while (at(p) == '/' || at(p) == '\\') ++p;
          state = State::Authority;
          break;

        case State::Authority: {
          // The userinfo is everything up to the last "@" before the authority ends; earlier
          // "@"s are part of it and get percent-encoded.
          start_authority();
          const ByteSet& ends = kEnds[url_.is_special()];
          size_t end = p;
          size_t at_sign = std::string_view::npos;
          for (; end < n && !ends.contains(input_[end]); ++end) {
            if (input_[end] == '@') at_sign = end;
          }
          if (at_sign != std::string_view::npos) {
            if (at_sign + 1 == end) return corv::fail(ParseError::EmptyHost);
            write_credentials(input_.substr(p, at_sign - p));
            p = at_sign + 1;
          }
          state = State::Host;
          break;
        }

        case State::Host: {
          const ByteSet& stops = kHostStops[url_.is_special()];
          bool inside_brackets = false;
          size_t end = p;
          for (; end < n; ++end) {
            const char c = input_[end];
            if (!stops.contains(c)) continue;
            if (c == '[') {
              inside_brackets = true;
            } else if (c == ']') {
              inside_brackets = false;
            } else if (c != ':' || !inside_brackets) {
              break;
            }
          }
          const std::string_view host = input_.substr(p, end - p);
          if (at(end) == ':') {
            if (host.empty()) return corv::fail(ParseError::EmptyHost);
            if (has_override) return corv::fail(ParseError::InvalidDomainCharacter);
            if (auto error = write_host(host)) return corv::fail(*error);
            p = end + 1;
            state = State::Port;
            break;
          }
          if (url_.is_special() && host.empty()) return corv::fail(ParseError::EmptyHost);
          if (has_override && host.empty() &&
              (!url_.username().empty() || !url_.password().empty() || url_.port_)) {
            return corv::fail(ParseError::EmptyHost);
          }
          if (auto error = write_host(host)) return corv::fail(*error);
          if (has_override) return finish();
          p = end;
          state = State::PathStart;
          break;
        }

        case State::Port: {
          size_t end = p;
          uint32_t port = 0;
          for (; end < n && is_ascii_digit(static_cast<unsigned char>(input_[end])); ++end) {
            port = port * 10 + (input_[end] - '0');
            if (port > 65535) return corv::fail(ParseError::InvalidPort);
          }
          const int c = at(end);
          if (!has_override && c != kEof &&
              !kEnds[url_.is_special()].contains(static_cast<char>(c))) {
            return corv::fail(ParseError::InvalidPort);
          }
          if (end > p) {
            write_port(static_cast<uint16_t>(port));
            if (has_override) return finish();
          }
          if (has_override) return corv::fail(ParseError::InvalidPort);
          p = end;
          state = State::PathStart;
          break;
        }

        case State::File: {
          set_scheme_lowercased("file");
          start_authority();
          const int c = at(p);
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
            ++p;
          } else if (base_ != nullptr && base_->kind_ == SchemeKind::File) {
            write_host_of_base();
            copy_path_and_query_from_base();
            if (starts_query_or_fragment(c, state)) {
              ++p;
            } else if (c != kEof) {
              clear_query();
              if (!starts_with_windows_drive_letter(rest(p))) {
                shorten_path();
              } else {
                clear_path();
              }
              state = State::Path;
            } else {
              return finish();
            }
          } else {
            end_host();
            state = State::Path;
          }
          break;
        }

        case State::FileSlash: {
          const int c = at(p);
          if (c == '/' || c == '\\') {
            state = State::FileHost;
            ++p;
            break;
          }
          if (base_ != nullptr && base_->kind_ == SchemeKind::File) {
            write_host_of_base();
            const std::string_view base_first = first_path_segment(*base_);
            if (!starts_with_windows_drive_letter(rest(p)) && !base_->pathname().empty() &&
                is_normalized_windows_drive_letter(base_first)) {
              append_segment(base_first);
            }
          } else {
            end_host();
          }
          state = State::Path;
          break;
        }

        case State::FileHost: {
          size_t end = p;
          while (end < n && !kEnds[true].contains(input_[end])) ++end;
          const std::string_view host = input_.substr(p, end - p);
          if (is_windows_drive_letter(host)) {
            // Not a host: the letter is read again as the first path segment.
            end_host();
            state = State::Path;
            break;
          }
          if (auto error = write_file_host(host)) return corv::fail(*error);
          p = end;
          state = State::PathStart;
          break;
        }

        case State::PathStart: {
          const int c = at(p);
          if (url_.is_special()) {
            state = State::Path;
            if (c == '/' || c == '\\') ++p;
          } else if (!has_override && starts_query_or_fragment(c, state)) {
            ++p;
          } else if (c != kEof) {
            state = State::Path;
            if (c == '/') ++p;
          } else {
            if (has_override && !url_.has_host_) append_segment("");
            return finish();
          }
          break;
        }

        case State::Path: {
          // One segment per round; a slash goes on to the next.
          const ByteSet& segment_end = (has_override ? kSlashes : kEnds)[url_.is_special()];
          size_t end = p;
          while (end < n && !segment_end.contains(input_[end])) ++end;
          const std::string_view segment = input_.substr(p, end - p);
          const int c = at(end);
          const bool slash = c == '/' || c == '\\';
          if (is_double_dot(segment)) {
            shorten_path();
            if (!slash) append_segment("");
          } else if (is_single_dot(segment)) {
            if (!slash) append_segment("");
          } else if (url_.kind_ == SchemeKind::File && path_is_empty() &&
                     is_windows_drive_letter(segment)) {
            const char drive[2] = {segment[0], ':'};
            append_segment(std::string_view(drive, 2));
          } else {
            append_segment(segment);
          }
          p = end + 1;
          if (slash || starts_query_or_fragment(c, state)) break;
          return finish();
        }

        case State::OpaquePath: {
          size_t end = p;
          while (end < n && input_[end] != '?' && input_[end] != '#') ++end;
          write_opaque_path(input_.substr(p, end - p), end < n);
          if (end == n) return finish();
          starts_query_or_fragment(input_[end], state);
          p = end + 1;
          break;
        }

        case State::Query: {
          const size_t hash = has_override ? std::string_view::npos : input_.find('#', p);
          const size_t end = hash == std::string_view::npos ? n : hash;
          write_query(input_.substr(p, end - p));
          if (end == n) return finish();
          start_fragment();
          p = end + 1;
          state = State::Fragment;
          break;
        }

        case State::Fragment:
          write_fragment(rest(p));
          return finish();
      }
    }
  }

  // A URL of `scheme` written up to where `state` starts: the pattern canonicalisation parses
  // one component into it. Other components are those of "scheme://dummy.invalid/".
  static Url prefix_for(State state, std::string_view scheme) {
    Parser parser("", Url(), state);
    parser.set_scheme(scheme);
    parser.start_authority();
    if (state != State::Host) parser.write_host("dummy.invalid");
    if (state == State::Query) {
      parser.append_segment("");
      parser.start_query();
    } else if (state == State::Fragment) {
      parser.append_segment("");
      parser.start_fragment();
    } else if (state == State::OpaquePath) {
      parser.start_opaque_path();
    }
    return std::move(parser.url_);
  }

 private:
  int at(size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  std::string_view rest(size_t p) const {
    return p < input_.size() ? input_.substr(p) : std::string_view();
  }

  // The writers below are all that changes the URL being written: they append to the
  // serialisation and keep the offsets in step; the offsets of the components not yet written
  // stay at its end.
  void mark_end() {
    const size_t end = url_.href_.size();
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.pathname_start_ = end;
  }

  // The serialisation holds the scheme alone: it ends there.
  void end_scheme() {
    url_.scheme_end_ = url_.href_.size();
    url_.kind_ = scheme_kind(url_.href_);
    url_.href_.push_back(':');
    mark_end();
  }

  void set_scheme(std::string_view scheme) {
    url_.href_.assign(scheme);
    end_scheme();
  }

  void set_scheme_lowercased(std::string_view scheme) {
    url_.href_.assign(scheme);
    for (char& c : url_.href_) c = detail::ascii_lower(c);
    end_scheme();
  }

  void set_scheme_of_base() {
    url_.href_.assign(base_->href_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    url_.kind_ = base_->kind_;
    mark_end();
  }

  void start_authority() {
    url_.href_ += "//";
    url_.has_host_ = true;
    mark_end();
  }

  void write_credentials(std::string_view userinfo) {
    const size_t colon = userinfo.find(':');
    const std::string_view username = userinfo.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1);
    if (username.empty() && password.empty()) return;
    detail::append_percent_encoded(url_.href_, username, EncodeSet::Userinfo);
    url_.username_end_ = url_.href_.size();
    if (!password.empty()) {
      url_.href_.push_back(':');
      detail::append_percent_encoded(url_.href_, password, EncodeSet::Userinfo);
    }
    url_.href_.push_back('@');
    url_.host_start_ = url_.host_end_ = url_.pathname_start_ = url_.href_.size();
  }

  std::optional<ParseError> write_host(std::string_view host) {
    if (auto error = detail::parse_host(host, !url_.is_special(), url_.href_)) return error;
    end_host();
    return std::nullopt;
  }

  void end_host() { url_.host_end_ = url_.pathname_start_ = url_.href_.size(); }

  // A file URL's host, where "localhost" means the same as no host and is left out.
  std::optional<ParseError> write_file_host(std::string_view host) {
    if (!host.empty()) {
      if (auto error = write_host(host)) return error;
      if (url_.hostname() != "localhost") return std::nullopt;
      url_.href_.resize(url_.host_start_);
    }
    end_host();
    return std::nullopt;
  }

  void write_host_of_base() {
    url_.href_.resize(url_.host_start_);
    url_.href_ += base_->hostname();
    end_host();
  }

  void write_port(uint16_t port) {
    if (default_port(url_.kind_) == port) {
      url_.port_.reset();
      return;
    }
    url_.port_ = port;
    url_.href_.push_back(':');
    url_.href_ += std::to_string(port);
    url_.pathname_start_ = url_.href_.size();
  }

  void copy_authority_from_base() {
    if (!base_->has_host_) return;
    // Credentials, host and port lie between the scheme and the path, in the same places.
    const size_t shift = url_.href_.size() - (base_->scheme_end_ + 1);
    url_.href_.append(base_->href_, base_->scheme_end_ + 1,
                      base_->pathname_start_ - (base_->scheme_end_ + 1));
    url_.has_host_ = true;
    url_.username_end_ = base_->username_end_ + shift;
    url_.host_start_ = base_->host_start_ + shift;
    url_.host_end_ = base_->host_end_ + shift;
    url_.pathname_start_ = url_.href_.size();
    url_.port_ = base_->port_;
  }

  void copy_path_and_query_from_base() {
    url_.href_ += base_->pathname();
    if (const auto query = base_->query()) {
      start_query();
      url_.href_ += *query;
    }
  }

  void copy_base_without_fragment() {
    url_ = *base_;
    if (url_.hash_start_ != Url::kAbsent) {
      url_.href_.resize(url_.hash_start_);
      url_.hash_start_ = Url::kAbsent;
    }
  }

  // The path is the last thing written until the query or fragment starts.
  std::string_view path() const {
    return std::string_view(url_.href_).substr(url_.pathname_start_);
  }
  bool path_is_empty() const { return url_.href_.size() == url_.pathname_start_; }

  static std::string_view first_path_segment(const Url& url) {
    const std::string_view pathname = url.pathname();
    if (pathname.empty()) return pathname;
    return pathname.substr(1, pathname.find('/', 1) - 1);
  }

  void append_segment(std::string_view segment) {
    url_.href_.push_back('/');
    detail::append_percent_encoded(url_.href_, segment, EncodeSet::Path);
  }

  void shorten_path() {
    const std::string_view current = path();
    // A file URL keeps its drive letter: "C:" and ".." stay "C:".
    if (url_.kind_ == SchemeKind::File && current.size() == 3 &&
        is_normalized_windows_drive_letter(current.substr(1))) {
      return;
    }
    if (!current.empty()) url_.href_.resize(url_.pathname_start_ + current.rfind('/'));
  }

  void clear_path() { url_.href_.resize(url_.pathname_start_); }

  void start_opaque_path() { url_.opaque_path_ = true; }

  // A space right before the query or fragment is escaped, or it would be trimmed away when the
  // URL is parsed again.
  void write_opaque_path(std::string_view text, bool query_or_fragment_follows) {
    const bool escape_last_space = query_or_fragment_follows && text.ends_with(' ');
    if (escape_last_space) text.remove_suffix(1);
    detail::append_percent_encoded(url_.href_, text, EncodeSet::C0Control);
    if (escape_last_space) url_.href_ += "%20";
  }

  // Keeps "web+demo:/.//not-a-host/" from reading back as a URL with a host: "/." goes between
  // the missing host and a path that starts with "//", and what follows moves along.
  void keep_path_from_reading_as_host() {
    if (url_.has_host_ || url_.opaque_path_ ||
        url_.href_.compare(url_.pathname_start_, 2, "//") != 0) {
      return;
    }
    url_.href_.insert(url_.pathname_start_, "/.");
    url_.pathname_start_ += 2;
    if (url_.search_start_ != Url::kAbsent) url_.search_start_ += 2;
    if (url_.hash_start_ != Url::kAbsent) url_.hash_start_ += 2;
  }

  void start_query() {
    url_.search_start_ = url_.href_.size();
    url_.href_.push_back('?');
  }

  void clear_query() {
    if (url_.search_start_ == Url::kAbsent) return;
    url_.href_.resize(url_.search_start_);
    url_.search_start_ = Url::kAbsent;
  }

  void write_query(std::string_view text) {
    detail::append_percent_encoded(url_.href_, text,
                                   url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }

  void start_fragment() {
    url_.hash_start_ = url_.href_.size();
    url_.href_.push_back('#');
  }

  void write_fragment(std::string_view text) {
    detail::append_percent_encoded(url_.href_, text, EncodeSet::Fragment);
  }

  // "?" starts the query, in place of any taken from the base, and "#" the fragment.
  bool starts_query_or_fragment(int c, State& state) {
    if (c == '?') {
      clear_query();
      start_query();
      state = State::Query;
      return true;
    }
    if (c == '#') {
      start_fragment();
      state = State::Fragment;
      return true;
    }
    return false;
  }

  corv::Result<Url, ParseError> finish() {
    keep_path_from_reading_as_host();
    return std::move(url_);
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  std::optional<State> override_;
};

namespace {

// The input as the parser reads it: valid UTF-8, without leading and trailing C0 controls and
// spaces, and without tabs and newlines. Nearly every input is plain ASCII without either, and
// is read in place.
class CleanInput {
 public:
  explicit CleanInput(std::string_view input, bool trim) {
    if (trim) {
      while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
      while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    }
    text_ = input;
    if (is_plain(input)) return;
    // Ill-formed UTF-8 is replaced before tabs and newlines go, as decoding comes first.
    text_ = detail::as_valid_utf8(text_, storage_);
    if (text_.find_first_of("\t\n\r") == std::string_view::npos) return;
    std::string cleaned;
    cleaned.reserve(text_.size());
    for (char c : text_) {
      if (!kTabOrNewline.contains(c)) cleaned.push_back(c);
    }
    storage_ = std::move(cleaned);
    text_ = storage_;
  }

  std::string_view text() const { return text_; }

 private:
  // No byte of 0x80 or above (non-ASCII) and none below 0x0E (which covers tab and newlines),
  // tested eight bytes at a time.
  static bool is_plain(std::string_view input) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, input.data() + i, 8);
      if (((word | ((word - kOnes * 0x0E) & ~word)) & kHighBits) != 0) return false;
    }
    for (; i < input.size(); ++i) {
      const auto b = static_cast<unsigned char>(input[i]);
      if (b >= 0x80 || b < 0x0E) return false;
    }
    return true;
  }

  std::string_view text_;
  std::string storage_;
};

}  // namespace

corv::Result<Url, ParseError> parse(std::string_view input, const Url* base) {
  const CleanInput clean(input, true);
  return Parser(clean.text(), base).run();
}

namespace detail {
namespace {

// Text the URL pattern canonicalisers parse: a component of a URL of `scheme`, read from
// `state` on.
auto as_component(State state, std::string_view scheme = "https") {
  return [state, scheme](std::string_view value) {
    const CleanInput clean(value, false);
    return Parser(clean.text(), Parser::prefix_for(state, scheme), state).run();
  };
}

// The shape of every canonicaliser: empty text stays empty, text that does not parse is not
// valid, and otherwise the component is read back from the URL the text parsed into.
template <class ParseText, class Read>
std::optional<std::string> canonicalize(std::string_view value, ParseText parse_text, Read read) {
  if (value.empty()) return std::string();
  auto url = parse_text(value);
  if (!url) return std::nullopt;
  return std::string(std::invoke(read, url.value()));
}

std::string_view query_of(const Url& url) { return url.query().value_or(""); }
std::string_view fragment_of(const Url& url) { return url.fragment().value_or(""); }

}  // namespace

std::optional<std::string> canonicalize_protocol(std::string_view value) {
  const auto as_scheme = [](std::string_view text) {
    return parse(std::string(text) + "://dummy.invalid/");
  };
  return canonicalize(value, as_scheme, &Url::scheme);
}

std::string canonicalize_userinfo(std::string_view value) {
  std::string storage;
  return percent_encode(as_valid_utf8(value, storage), EncodeSet::Userinfo);
}

std::optional<std::string> canonicalize_hostname(std::string_view value) {
  return canonicalize(value, as_component(State::Host), &Url::hostname);
}

std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!is_ascii_hex_digit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return std::nullopt;
    }
    out.push_back(ascii_lower(c));
  }
  return out;
}

std::optional<std::string> canonicalize_port(std::string_view value,
                                             std::optional<std::string_view> protocol) {
  return canonicalize(value, as_component(State::Port, protocol.value_or("https")), &Url::port);
}

std::optional<std::string> canonicalize_pathname(std::string_view value) {
  // The marker keeps the parser from adding its own leading slash or folding a leading dot.
  const bool marked = !value.starts_with('/');
  const auto as_path = [marked](std::string_view text) {
    return as_component(State::PathStart)(marked ? "/-" + std::string(text) : std::string(text));
  };
  auto pathname = canonicalize(value, as_path, &Url::pathname);
  if (pathname && marked) pathname->erase(0, 2);
  return pathname;
}

std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
  return canonicalize(value, as_component(State::OpaquePath), &Url::pathname);
}

std::optional<std::string> canonicalize_search(std::string_view value) {
  return canonicalize(value, as_component(State::Query), query_of);
}

std::optional<std::string> canonicalize_hash(std::string_view value) {
  return canonicalize(value, as_component(State::Fragment), fragment_of);
}

}  // namespace detail
}  // namespace corv::url
