/*
 * Compiles URL patterns into a list of elements for each URL component and matches URLs against
 * them. process_init fills component values from an init record and its optional base URL. create
 * turns absent components into "*" and drops a default port. It compiles protocol through port
 * first, then uses the compiled protocol to decide whether the pathname is special before
 * compiling pathname, search and hash. Each component is matched through a table filled backwards
 * over its elements, and match walks that table to cut out group texts that match_values gathers
 * into a result.
 */
#include "platform/url/url_pattern.hpp"

#include "platform/url/constructor_string.hpp"
#include "platform/url/parser.hpp"
#include "platform/url/pattern_string.hpp"
#include "platform/url/text.hpp"

namespace corv::url {

using detail::EncodingCallback;
using detail::Modifier;
using detail::Part;
using detail::PartType;
using detail::PatternOptions;

namespace {

// Listed in enum order, so iterating visits indices 0 to 7 in the same order that components_ and
// component_values use.
constexpr std::array<UrlComponent, kUrlComponentCount> kComponents = {
    UrlComponent::Protocol, UrlComponent::Username, UrlComponent::Password, UrlComponent::Hostname,
    UrlComponent::Port,     UrlComponent::Pathname, UrlComponent::Search,   UrlComponent::Hash};

// A protocol pattern matching any of these makes the pathname special in create, and
// detail::protocol_pattern_is_special tests the same list.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

enum class InitType { Pattern, Url };

// Base URL values copied into a pattern go through detail::escape_pattern_string first; match
// input keeps them as they are.
std::string escape_if_pattern(std::string_view text, InitType type) {
  return type == InitType::Pattern ? detail::escape_pattern_string(text) : std::string(text);
}

// A leading "/" is absolute for both kinds. Patterns also accept an escaped or grouped slash:
// "\/a" or "{/}a" is absolute as a pattern but not as a URL value.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Passes the value through unchanged so processing continues after a failure; the error text is
// overwritten each time, so it names the last failing component in processing order.
std::optional<std::string> checked(std::optional<std::string> value, const char* component,
                                   std::string& error) {
  if (!value) error = std::string("invalid ") + component;
  return value;
}

// Fills in and canonicalises component values from `init` and its base URL. For patterns, the
// values are pattern strings and stay as written; for match input they are canonicalised.
corv::Result<UrlPatternInit, std::string> process_init(const UrlPatternInit& init, InitType type,
                                                       const std::optional<std::string>& fill) {
  // Every component starts as `fill`: nullopt for patterns, so create can put "*" there, and ""
  // for match input, so absent components are empty.
  UrlPatternInit result;
  for (UrlComponent c : kComponents) result[c] = fill;
  std::optional<Url> base;
  const auto given = [&](std::initializer_list<UrlComponent> list) {
    for (UrlComponent c : list) {
      if (init[c]) return true;
    }
    return false;
  };
  using C = UrlComponent;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) return corv::fail("base URL \"" + *init.base_url + "\" does not parse");
    base = std::move(parsed.value());
    if (!init[C::Protocol]) result[C::Protocol] = escape_if_pattern(base->scheme(), type);
    if (type != InitType::Pattern && !given({C::Protocol, C::Hostname, C::Port, C::Username})) {
      result[C::Username] = escape_if_pattern(base->username(), type);
    }
    if (type != InitType::Pattern &&
        !given({C::Protocol, C::Hostname, C::Port, C::Username, C::Password})) {
      result[C::Password] = escape_if_pattern(base->password(), type);
    }
    if (!given({C::Protocol, C::Hostname})) {
      result[C::Hostname] = escape_if_pattern(base->hostname(), type);
    }
    // The base port is copied without escaping, unlike the other inherited values.
    if (!given({C::Protocol, C::Hostname, C::Port})) result[C::Port] = std::string(base->port());
    if (!given({C::Protocol, C::Hostname, C::Port, C::Pathname})) {
      result[C::Pathname] = escape_if_pattern(base->pathname(), type);
    }
    if (!given({C::Protocol, C::Hostname, C::Port, C::Pathname, C::Search})) {
      result[C::Search] = escape_if_pattern(base->query().value_or(""), type);
    }
    if (!given({C::Protocol, C::Hostname, C::Port, C::Pathname, C::Search, C::Hash})) {
      result[C::Hash] = escape_if_pattern(base->fragment().value_or(""), type);
    }
  }
  const bool url = type == InitType::Url;
  std::string error;
  if (init[C::Protocol]) {
    std::string value = *init[C::Protocol];
    // A trailing ":" is stripped, so "https:" and "https" give the same protocol.
    if (!value.empty() && value.back() == ':') value.pop_back();
    result[C::Protocol] =
        url ? checked(detail::canonicalize_protocol(value), "protocol", error) : value;
  }
  for (C userinfo : {C::Username, C::Password}) {
    if (init[userinfo]) {
      result[userinfo] = url ? detail::canonicalize_userinfo(*init[userinfo]) : *init[userinfo];
    }
  }
  if (init[C::Hostname]) {
    result[C::Hostname] =
        url ? checked(detail::canonicalize_hostname(*init[C::Hostname]), "hostname", error)
            : *init[C::Hostname];
  }
  // Taken after the base and init have both been applied. It feeds the port canonicaliser and the
  // special-pathname test below.
  const std::string protocol = result[C::Protocol].value_or("");
  if (init[C::Port]) {
    result[C::Port] =
        url ? checked(detail::canonicalize_port(*init[C::Port], protocol), "port", error)
            : *init[C::Port];
  }
  if (init[C::Pathname]) {
    std::string pathname = *init[C::Pathname];
    // A relative pathname replaces the last segment of the base path: base "/a/b" with "c" gives
    // "/a/c". This is skipped for opaque base paths and for base paths with no "/".
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = escape_if_pattern(base->pathname(), type);
      const size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (url) {
      // An empty protocol counts as special, so such pathnames get the hierarchical canonicaliser.
      const bool special = protocol.empty() || is_special_scheme(protocol);
      result[C::Pathname] = checked(special ? detail::canonicalize_pathname(pathname)
                                            : detail::canonicalize_opaque_pathname(pathname),
                                    "pathname", error);
    } else {
      result[C::Pathname] = pathname;
    }
  }
  if (init[C::Search]) {
    std::string value = *init[C::Search];
    // A leading "?" is dropped; the hash below drops a leading "#" the same way.
    if (!value.empty() && value.front() == '?') value.erase(0, 1);
    result[C::Search] = url ? checked(detail::canonicalize_search(value), "search", error) : value;
  }
  if (init[C::Hash]) {
    std::string value = *init[C::Hash];
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    result[C::Hash] = url ? checked(detail::canonicalize_hash(value), "hash", error) : value;
  }
  // Any failed canonicalisation fails the whole init, even though every component was still
  // processed.
  if (!error.empty()) return corv::fail(error);
  return result;
}

// Chooses the canonicaliser that the pattern-string parser receives as its encoding callback for
// each component. Hostnames flagged as IPv6 get the IPv6 form, and special pathnames get the
// hierarchical form rather than the opaque one.
EncodingCallback encoding_for(UrlComponent which, bool special_pathname, bool ipv6) {
  switch (which) {
    case UrlComponent::Protocol:
      return detail::canonicalize_protocol;
    case UrlComponent::Username:
    case UrlComponent::Password:
      return [](std::string_view v) { return std::optional(detail::canonicalize_userinfo(v)); };
    case UrlComponent::Hostname:
      if (ipv6) return detail::canonicalize_ipv6_hostname;
      return detail::canonicalize_hostname;
    case UrlComponent::Port:
      // Fixed port text keeps every number: "443*" must still require the digits 443.
      return [](std::string_view v) { return detail::canonicalize_port(v, ""); };
    case UrlComponent::Pathname:
      if (special_pathname) return detail::canonicalize_pathname;
      return detail::canonicalize_opaque_pathname;
    case UrlComponent::Search:
      return detail::canonicalize_search;
    case UrlComponent::Hash:
      return detail::canonicalize_hash;
  }
  // Reached only for a value outside the enum's named members.
  return detail::canonicalize_hash;
}

// The first option is the delimiter that a segment group cannot cross: "." for hostnames and "/"
// for special pathnames. Other components get default options.
PatternOptions options_for(UrlComponent which, bool special_pathname) {
  if (which == UrlComponent::Hostname) return {U'.', 0};
  if (which == UrlComponent::Pathname && special_pathname) return {U'/', U'/'};
  return {};
}

bool hostname_is_ipv6(std::string_view pattern) {
  if (pattern.size() < 2) return false;
  // Detects "[", "\[" or "{[" at the start, so escaped or grouped brackets still select the IPv6
  // canonicaliser.
  return pattern[0] == '[' || ((pattern[0] == '{' || pattern[0] == '\\') && pattern[1] == '[');
}

// Gives the quoted modifier symbol used in the "not supported" error of compile_component.
const char* modifier_name(Modifier modifier) {
  switch (modifier) {
    case Modifier::Optional:
      return "\"?\"";
    case Modifier::ZeroOrMore:
      return "\"*\"";
    case Modifier::OneOrMore:
      return "\"+\"";
    case Modifier::None:
      break;
  }
  return "none";
}

}  // namespace

namespace detail {

// Compiles a pattern with only the protocol given, so every other component becomes "*". Each
// special scheme is then tried through exec, which canonicalises it as match input. A compile
// error is passed on rather than treated as false.
corv::Result<bool, std::string> protocol_pattern_is_special(std::string_view protocol_pattern) {
  auto pattern = UrlPattern::compile(UrlPatternInit{{std::string(protocol_pattern)}, {}});
  if (!pattern) return corv::fail(pattern.error());
  for (std::string_view scheme : kSpecialSchemes) {
    UrlPatternInit input;
    input[UrlComponent::Protocol] = std::string(scheme);
    if (pattern->exec(input)) return true;
  }
  return false;
}

}  // namespace detail

corv::Result<UrlPattern::Component, std::string> UrlPattern::compile_component(
    std::string_view text, UrlComponent which, bool special_pathname) {
  // Only hostnames are checked for IPv6 form.
  const bool ipv6 = which == UrlComponent::Hostname && hostname_is_ipv6(text);
  const PatternOptions options = options_for(which, special_pathname);
  auto parts =
      detail::parse_pattern_string(text, options, encoding_for(which, special_pathname, ipv6));
  if (!parts) return corv::fail("\"" + std::string(text) + "\": " + parts.error());
  Component component;
  // The normalised text is built from the parsed parts, not copied from `text`.
  component.pattern = detail::generate_pattern_string(parts.value(), options);
  // Each part is rejected if it carries a modifier or is a regular-expression part. Otherwise it
  // becomes one literal element, or a group with its optional prefix and suffix literals around
  // it.
  for (const Part& part : parts.value()) {
    if (part.modifier != Modifier::None) {
      return corv::fail("\"" + std::string(text) + "\": the modifier " +
                        modifier_name(part.modifier) + " is not supported");
    }
    if (part.type == PartType::Regexp) {
      return corv::fail("\"" + std::string(text) + "\": the regular expression \"(" + part.value +
                        ")\" is not supported");
    }
    // Empty texts are skipped, so no zero-length literal elements are ever stored.
    const auto literal = [&](const std::string& text) {
      if (!text.empty()) {
        Element element;
        element.text = text;
        component.elements.push_back(std::move(element));
      }
    };
    if (part.type == PartType::FixedText) {
      literal(part.value);
      continue;
    }
    literal(part.prefix);
    Element group;
    // Full wildcards can span anything. Every other group kind becomes a Segment bounded by the
    // component's delimiter.
    group.kind = part.type == PartType::FullWildcard ? Element::Kind::Full : Element::Kind::Segment;
    group.delimiter = static_cast<char>(options.delimiter);
    // The group index is the name's position in group_names, so captures and names stay aligned.
    group.group = component.group_names.size();
    component.group_names.push_back(part.name);
    component.elements.push_back(std::move(group));
    literal(part.suffix);
  }
  return component;
}

// table[e * (n + 1) + p]: elements e.. match exactly input[p..n). Filled from the last element
// backwards, so matching is O(elements x length) whatever the pattern. Only positions between
// whole characters count, so a group never splits a character.
std::vector<char> UrlPattern::Component::match_table(std::string_view input) const {
  const size_t n = input.size();
  const size_t count = elements.size();
  std::vector<char> table((count + 1) * (n + 1), 0);
  const auto row = [&](size_t e) { return table.data() + e * (n + 1); };
  // A byte whose top two bits are 10 is a UTF-8 continuation byte, so no element may start there.
  const auto starts_character = [&](size_t p) {
    return p == n || (static_cast<unsigned char>(input[p]) & 0xC0) != 0x80;
  };
  // Past the last element, only the end of the input is matched.
  row(count)[n] = 1;
  for (size_t e = count; e-- > 0;) {
    const Element& element = elements[e];
    const char* after = row(e + 1);
    char* here = row(e);
    switch (element.kind) {
      case Element::Kind::Literal: {
        const size_t length = element.text.size();
        // Positions where the text would run past the end keep their zero.
        for (size_t p = 0; p + length <= n; ++p) {
          here[p] = after[p + length] && input.compare(p, length, element.text) == 0;
        }
        break;
      }
      case Element::Kind::Full: {
        char any = 0;
        // Scanning right to left, `any` records whether some end at or after p lets the rest
        // match. A Full element therefore accepts zero or more characters.
        for (size_t p = n + 1; p-- > 0;) {
          any = any || after[p];
          here[p] = any && starts_character(p);
        }
        break;
      }
      case Element::Kind::Segment: {
        // A segment is one or more characters other than the delimiter.
        size_t next_ok = n + 1;         // smallest end > p with after[end]
        size_t next_delimiter = n + 1;  // smallest index >= p holding the delimiter
        // A match needs the smallest valid end to be at or before the first delimiter. Example:
        // "a/b" with delimiter "/" and only the end valid after the segment: p=2 has end 3 and no
        // delimiter, so it matches. At p=0 the delimiter at 1 comes before end 3, so it fails.
        for (size_t p = n + 1; p-- > 0;) {
          if (p + 1 <= n && after[p + 1]) next_ok = p + 1;
          if (p < n && element.delimiter != 0 && input[p] == element.delimiter) next_delimiter = p;
          here[p] = next_ok <= n && next_ok <= next_delimiter && starts_character(p);
        }
        break;
      }
    }
  }
  return table;
}

bool UrlPattern::Component::matches(std::string_view input) const {
  // The components of most patterns are a fixed text or a single wildcard.
  if (elements.empty()) return input.empty();
  // A lone literal must equal the whole input.
  if (elements.size() == 1 && elements[0].kind == Element::Kind::Literal) {
    return input == elements[0].text;
  }
  // A lone Full element accepts every input, so no table is built.
  if (elements.size() == 1 && elements[0].kind == Element::Kind::Full) return true;
  return match_table(input)[0] != 0;
}

std::optional<std::vector<std::optional<std::string>>> UrlPattern::Component::match(
    std::string_view input) const {
  const std::vector<char> table = match_table(input);
  // Row 0 at position 0 says whether all elements match the whole input.
  if (!table[0]) return std::nullopt;

  // Walk the table the way a backtracking regular expression explores (wildcards greedy,
  // segments lazy), so the captured groups are the ones such an expression reports.
  const size_t n = input.size();
  std::vector<std::optional<std::string>> groups(group_names.size());
  size_t p = 0;
  for (size_t e = 0; e < elements.size(); ++e) {
    const Element& element = elements[e];
    const char* after = table.data() + (e + 1) * (n + 1);
    size_t end = p;
    // Each choice below is guaranteed to exist because table entry (e, p) was true. Example: Full,
    // literal "/", Full on "x/y/z". The first group greedily takes "x/y", since the literal can
    // start at 3, and the second group takes "z".
    if (element.kind == Element::Kind::Literal) {
      end = p + element.text.size();
    } else if (element.kind == Element::Kind::Full) {
      end = n;
      while (!after[end]) --end;
    } else {
      end = p + 1;
      while (!after[end]) ++end;
    }
    if (element.kind != Element::Kind::Literal) {
      // Every group element writes its slot, so each group of a successful match has a value.
      groups[element.group] = std::string(input.substr(p, end - p));
    }
    p = end;
  }
  return groups;
}

corv::Result<UrlPattern, std::string> UrlPattern::create(const UrlPatternInit& init,
                                                         std::string source) {
  // A nullopt fill keeps absent components absent, so they become "*" in the loop below.
  auto processed = process_init(init, InitType::Pattern, std::nullopt);
  if (!processed) return corv::fail(processed.error());
  UrlPatternInit& values = processed.value();
  for (UrlComponent c : kComponents) {
    if (!values[c]) values[c] = "*";
  }
  const std::string& protocol = *values[UrlComponent::Protocol];
  // Applies only when the protocol pattern is exactly a special scheme. "https" with port "443"
  // becomes port "", which matches URLs that leave the default port out.
  if (is_special_scheme(protocol) && default_port(protocol) &&
      *values[UrlComponent::Port] == std::to_string(*default_port(protocol))) {
    values[UrlComponent::Port] = "";
  }
  UrlPattern pattern;
  pattern.source_ = std::move(source);
  for (UrlComponent c : {UrlComponent::Protocol, UrlComponent::Username, UrlComponent::Password,
                         UrlComponent::Hostname, UrlComponent::Port}) {
    // Special-pathname handling affects only pathname options and encoding, so false is passed for
    // these five.
    auto component = compile_component(*values[c], c, false);
    if (!component) return corv::fail(component.error());
    pattern.components_[size_t(c)] = std::move(component.value());
  }
  // The pathname is special if the compiled protocol matches any special scheme. "*" and "http*"
  // both count.
  bool special = false;
  for (std::string_view scheme : kSpecialSchemes) {
    special = special || pattern.components_[size_t(UrlComponent::Protocol)].matches(scheme);
  }
  for (UrlComponent c : {UrlComponent::Pathname, UrlComponent::Search, UrlComponent::Hash}) {
    auto component = compile_component(*values[c], c, special);
    if (!component) return corv::fail(component.error());
    pattern.components_[size_t(c)] = std::move(component.value());
  }
  return pattern;
}

corv::Result<UrlPattern, std::string> UrlPattern::compile(
    std::string_view constructor_string, std::optional<std::string_view> base_url) {
  auto init = detail::parse_constructor_string(constructor_string);
  if (!init) return corv::fail(init.error());
  // A constructor string without a protocol can only be completed from a base URL.
  if (!base_url && !init.value()[UrlComponent::Protocol]) {
    return corv::fail("URL pattern \"" + std::string(constructor_string) +
                      "\" is relative and has no base URL");
  }
  // The base URL is resolved later, in process_init, called from create.
  if (base_url) init.value().base_url = std::string(*base_url);
  auto pattern = create(init.value(), std::string(constructor_string));
  if (!pattern) {
    return corv::fail("URL pattern \"" + std::string(constructor_string) +
                      "\": " + pattern.error());
  }
  return pattern;
}

corv::Result<UrlPattern, std::string> UrlPattern::compile(const UrlPatternInit& init) {
  // No constructor text exists here, so source() is empty.
  return create(init, std::string());
}

corv::Result<UrlPattern, std::string> UrlPattern::compile_origin(std::string_view text) {
  auto init = detail::parse_constructor_string(text);
  if (!init) return corv::fail(init.error());
  UrlPatternInit& values = init.value();
  if (!values[UrlComponent::Protocol]) {
    return corv::fail("origin pattern \"" + std::string(text) + "\" has no scheme");
  }
  // With a hostname and no port, the port pattern is "", which accepts only URLs with no explicit
  // port.
  if (values[UrlComponent::Hostname] && !values[UrlComponent::Port]) {
    values[UrlComponent::Port] = "";
  }
  auto& pathname = values[UrlComponent::Pathname];
  if (!pathname || pathname->empty() || *pathname == "/") pathname = "*";
  for (UrlComponent c : {UrlComponent::Search, UrlComponent::Hash}) {
    if (!values[c] || values[c]->empty()) values[c] = "*";
  }
  auto pattern = create(values, std::string(text));
  if (!pattern) {
    return corv::fail("origin pattern \"" + std::string(text) + "\": " + pattern.error());
  }
  return pattern;
}

std::optional<UrlPatternResult> UrlPattern::match_values(
    const std::array<std::string_view, kUrlComponentCount>& values) const {
  UrlPatternResult result;
  // Stops at the first component that fails. Captured groups are paired with their names in
  // pattern order.
  for (size_t i = 0; i < kUrlComponentCount; ++i) {
    auto groups = components_[i].match(values[i]);
    if (!groups) return std::nullopt;
    result.components[i].input = std::string(values[i]);
    for (size_t g = 0; g < groups->size(); ++g) {
      result.components[i].groups.emplace_back(components_[i].group_names[g],
                                               std::move((*groups)[g]));
    }
  }
  return result;
}

namespace {

std::array<std::string_view, kUrlComponentCount> component_values(const Url& url) {
  // This order must follow the enum; an absent query or fragment is matched as "".
  return {url.scheme(), url.username(), url.password(),           url.hostname(),
          url.port(),   url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
}

}  // namespace

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  return match_values(component_values(url));
}

// Uses the fast paths of Component::matches and captures no groups.
bool UrlPattern::matches(const Url& url) const {
  const auto values = component_values(url);
  for (size_t i = 0; i < kUrlComponentCount; ++i) {
    if (!components_[i].matches(values[i])) return false;
  }
  return true;
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed = parse(*base_url);
    // A base URL that fails to parse yields no match rather than an error.
    if (!parsed) return std::nullopt;
    base = std::move(parsed.value());
  }
  auto url = parse(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return exec(url.value());
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  // An empty-string fill makes absent components match as "". Any component that fails
  // canonicalisation gives no match.
  auto values = process_init(input, InitType::Url, std::string());
  if (!values) return std::nullopt;
  std::array<std::string_view, kUrlComponentCount> texts;
  for (size_t i = 0; i < kUrlComponentCount; ++i) texts[i] = *values->components[i];
  return match_values(texts);
}

}  // namespace corv::url
