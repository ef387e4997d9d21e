#include "platform/url/url.hpp"

#include <string>

#include "platform/url/text.hpp"

namespace corv::url {

std::string_view error_name(ParseError error) {
  switch (error) {
    case ParseError::EmptyHost:
      return "EmptyHost";
    case ParseError::IdnaError:
      return "IdnaError";
    case ParseError::InvalidPort:
      return "InvalidPort";
    case ParseError::InvalidIpv4Address:
      return "InvalidIpv4Address";
    case ParseError::InvalidIpv6Address:
      return "InvalidIpv6Address";
    case ParseError::InvalidDomainCharacter:
      return "InvalidDomainCharacter";
    case ParseError::RelativeUrlWithoutBase:
      return "RelativeUrlWithoutBase";
    case ParseError::RelativeUrlWithCannotBeABaseBase:
      return "RelativeUrlWithCannotBeABaseBase";
  }
  return "Unknown";
}

SchemeKind scheme_kind(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? SchemeKind::Ws : SchemeKind::NotSpecial;
    case 3:
      return scheme == "wss"   ? SchemeKind::Wss
             : scheme == "ftp" ? SchemeKind::Ftp
                               : SchemeKind::NotSpecial;
    case 4:
      return scheme == "http"   ? SchemeKind::Http
             : scheme == "file" ? SchemeKind::File
                                : SchemeKind::NotSpecial;
    case 5:
      return scheme == "https" ? SchemeKind::Https : SchemeKind::NotSpecial;
    default:
      return SchemeKind::NotSpecial;
  }
}

std::optional<uint16_t> default_port(SchemeKind kind) {
  switch (kind) {
    case SchemeKind::Http:
    case SchemeKind::Ws:
      return 80;
    case SchemeKind::Https:
    case SchemeKind::Wss:
      return 443;
    case SchemeKind::Ftp:
      return 21;
    case SchemeKind::File:
    case SchemeKind::NotSpecial:
      break;
  }
  return std::nullopt;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  return default_port(scheme_kind(scheme));
}

bool is_special_scheme(std::string_view scheme) {
  return scheme_kind(scheme) != SchemeKind::NotSpecial;
}

Origin Origin::opaque() { return Origin(); }

Origin Origin::tuple(std::string scheme, std::string host, std::optional<uint16_t> port) {
  Origin origin;
  origin.opaque_ = false;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::serialize() const {
  if (opaque_) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

bool operator==(const Origin& a, const Origin& b) {
  if (a.opaque_ || b.opaque_) return false;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

std::string_view Url::username() const {
  return has_host_ ? view(scheme_end_ + 3, username_end_) : "";
}

std::string_view Url::password() const {
  if (!has_host_ || username_end_ == host_start_ || href_[username_end_] != ':') return "";
  return view(username_end_ + 1, host_start_ - 1);
}

size_t Url::pathname_end() const {
  if (search_start_ != kAbsent) return search_start_;
  if (hash_start_ != kAbsent) return hash_start_;
  return href_.size();
}

std::optional<std::string_view> Url::query() const {
  if (search_start_ == kAbsent) return std::nullopt;
  return view(search_start_ + 1, hash_start_ != kAbsent ? hash_start_ : href_.size());
}

std::optional<std::string_view> Url::fragment() const {
  if (hash_start_ == kAbsent) return std::nullopt;
  return view(hash_start_ + 1, href_.size());
}

std::string_view Url::search() const {
  const auto text = query();
  return text && !text->empty() ? view(search_start_, search_start_ + 1 + text->size()) : "";
}

std::string_view Url::hash() const {
  const auto text = fragment();
  return text && !text->empty() ? view(hash_start_, href_.size()) : "";
}

Origin Url::origin_record() const {
  switch (kind_) {
    case SchemeKind::Http:
    case SchemeKind::Https:
    case SchemeKind::Ws:
    case SchemeKind::Wss:
    case SchemeKind::Ftp:
      return Origin::tuple(std::string(scheme()), std::string(hostname()), port_);
    case SchemeKind::File:
      return Origin::opaque();
    case SchemeKind::NotSpecial:
      break;
  }
  if (scheme() == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->kind_ == SchemeKind::Http || inner->kind_ == SchemeKind::Https)) {
      return inner->origin_record();
    }
  }
  return Origin::opaque();
}

bool same_origin(const Url& a, const Url& b) { return a.origin_record() == b.origin_record(); }

std::string percent_encode_component(std::string_view text) {
  return detail::percent_encode(text, detail::EncodeSet::Component);
}

}  // namespace corv::url
