#include "platform/url/url.hpp"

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
    case ParseError::Overflow:
      return "Overflow";
  }
  return "Unknown";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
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

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const std::string& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return "#" + *fragment_;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out.push_back('@');
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "web+demo:/.//not-a-host/" from reading back as a URL with a host.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

Origin Url::origin_record() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) {
      return inner->origin_record();
    }
    return Origin::opaque();
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return Origin::tuple(scheme_, host_.value_or(""), port_);
  }
  return Origin::opaque();
}

bool same_origin(const Url& a, const Url& b) { return a.origin_record() == b.origin_record(); }

}  // namespace corv::url
