// URL records as browsers parse them: the basic URL parser, the serialisation of the whole URL
// and of each component, and origins.
//
// Input is taken as bytes. Valid UTF-8 is read as the text it encodes; each ill-formed UTF-8
// sequence is replaced by U+FFFD (one per maximal ill-formed subpart, as a UTF-8 decoder with
// replacement does), so any byte string yields either a URL or a ParseError. The caller decides
// beforehand whether text that is not valid UTF-8 is acceptable at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.hpp"

namespace corv::url {

enum class ParseError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
};

// The failure's name as the enumerator is spelt ("EmptyHost", ...).
std::string_view error_name(ParseError error);

// The special schemes, told apart once when a scheme is parsed; every other scheme is NotSpecial.
enum class SchemeKind : uint8_t { NotSpecial, Http, Https, Ws, Wss, Ftp, File };

// The kind of a lowercase scheme.
SchemeKind scheme_kind(std::string_view scheme);
// The default port of a special scheme, if it has one.
std::optional<uint16_t> default_port(SchemeKind kind);
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// An origin: either a tuple (scheme, host, port) or opaque. Opaque origins are equal to no
// origin, including themselves and their copies.
class Origin {
 public:
  static Origin opaque();
  static Origin tuple(std::string scheme, std::string host, std::optional<uint16_t> port);

  bool is_opaque() const { return opaque_; }
  // "scheme://host[:port]", or "null" when opaque.
  std::string serialize() const;

  friend bool operator==(const Origin& a, const Origin& b);

 private:
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;
  std::optional<uint16_t> port_;
};

// A parsed URL, held as its serialisation plus the offsets of its components. The component
// views point into the URL and stay valid as long as it does.
class Url {
 public:
  // The serialised URL.
  const std::string& href() const { return href_; }
  // Scheme followed by ":", e.g. "https:".
  std::string_view protocol() const { return view(0, scheme_end_ + 1); }
  std::string_view scheme() const { return view(0, scheme_end_); }
  SchemeKind scheme_kind() const { return kind_; }
  std::string_view username() const;
  std::string_view password() const;
  // Hostname plus ":port" when the URL has a port.
  std::string_view host() const { return has_host_ ? view(host_start_, pathname_start_) : ""; }
  // Serialised host ("" when there is none; IPv6 addresses in brackets).
  std::string_view hostname() const { return view(host_start_, host_end_); }
  // Port as decimal text; "" when the URL has none (a default port is never kept).
  std::string_view port() const { return port_ ? view(host_end_ + 1, pathname_start_) : ""; }
  std::string_view pathname() const { return view(pathname_start_, pathname_end()); }
  // "?" followed by the query, or "" when the query is absent or empty.
  std::string_view search() const;
  // "#" followed by the fragment, or "" when the fragment is absent or empty.
  std::string_view hash() const;
  // The serialised origin ("null" for opaque origins).
  std::string origin() const { return origin_record().serialize(); }
  Origin origin_record() const;

  bool is_special() const { return kind_ != SchemeKind::NotSpecial; }
  bool has_opaque_path() const { return opaque_path_; }
  bool has_host() const { return has_host_; }
  std::optional<uint16_t> port_number() const { return port_; }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

 private:
  friend class Parser;
  static constexpr size_t kAbsent = std::string::npos;

  std::string_view view(size_t begin, size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  size_t pathname_end() const;

  // "https://user:pass@example.com:8080/a/b?q=1#top"
  //       ^         ^   ^           ^    ^   ^   ^
  //       |         |   host_start  |    |   |   hash_start
  //       |         username_end    |    |   search_start
  //       scheme_end                |    pathname_start
  //                                 host_end
  // The username starts after "//". Between host_end and pathname_start lies ":port" when there
  // is a port, or the "/." that keeps a host-less path starting with "//" from reading as a host.
  std::string href_ = ":";
  size_t scheme_end_ = 0;
  size_t username_end_ = 1;
  size_t host_start_ = 1;
  size_t host_end_ = 1;
  size_t pathname_start_ = 1;
  size_t search_start_ = kAbsent;
  size_t hash_start_ = kAbsent;
  std::optional<uint16_t> port_;
  SchemeKind kind_ = SchemeKind::NotSpecial;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

corv::Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

bool same_origin(const Url& a, const Url& b);

// `text` made safe to put in a URL as one component, a query value or a path segment: every
// byte but ASCII letters, digits and -._~!'()* is percent-encoded, as encodeURIComponent does.
std::string percent_encode_component(std::string_view text);

}  // namespace corv::url
