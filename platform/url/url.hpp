// URL records as browsers parse them: the basic URL parser, the serialisation of the whole URL
// and of each component, and origins.
//
// Input is taken as bytes. Valid UTF-8 is read as the text it encodes; each ill-formed UTF-8
// sequence is replaced by U+FFFD (one per maximal ill-formed subpart, as a UTF-8 decoder with
// replacement does), so any byte string yields either a URL or a ParseError. The caller decides
// beforehand whether text that is not valid UTF-8 is acceptable at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  Overflow,
};

// The failure's name as the enumerator is spelt ("EmptyHost", ...).
std::string_view error_name(ParseError error);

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

class Url {
 public:
  // The serialised URL.
  std::string href() const;
  // Scheme followed by ":", e.g. "https:".
  std::string protocol() const { return scheme_ + ":"; }
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Hostname plus ":port" when the URL has a port.
  std::string host() const;
  // Serialised host ("" when there is none; IPv6 addresses in brackets).
  std::string hostname() const { return host_.value_or(""); }
  // Port as decimal text; "" when the URL has none (a default port is never kept).
  std::string port() const;
  std::string pathname() const;
  // "?" followed by the query, or "" when the query is absent or empty.
  std::string search() const;
  // "#" followed by the fragment, or "" when the fragment is absent or empty.
  std::string hash() const;
  // The serialised origin ("null" for opaque origins).
  std::string origin() const { return origin_record().serialize(); }
  Origin origin_record() const;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool has_host() const { return host_.has_value(); }
  std::optional<uint16_t> port_number() const { return port_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  // Segments of a hierarchical path; a single element holding the whole opaque path otherwise.
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

corv::Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

bool same_origin(const Url& a, const Url& b);

// The default port of a special scheme, if it has one.
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace corv::url
