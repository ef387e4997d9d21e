// URL patterns: a pattern per URL component, compiled from a constructor string such as
// "https://app.corvantile.com" or from separate component patterns, matched against URLs.
//
// Supported pattern syntax: fixed text (with "\" escapes and "{...}" grouping), the wildcard
// "*", named groups ":name" and the equivalent regular expressions "(.*)" and the component's
// segment expression. Modifiers ("?", "+", "*" after a group) and other regular expressions
// are refused at compile time with an error that says so, never matched approximately.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/result.hpp"
#include "platform/url/url.hpp"

namespace corv::url {

enum class UrlComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr size_t kUrlComponentCount = 8;

// Component patterns (or, as match input, component values); absent ones are not given.
struct UrlPatternInit {
  std::array<std::optional<std::string>, kUrlComponentCount> components;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](UrlComponent c) { return components[size_t(c)]; }
  const std::optional<std::string>& operator[](UrlComponent c) const {
    return components[size_t(c)];
  }
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name and captured text, in pattern order; std::nullopt for a group that took no part.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  std::array<UrlPatternComponentResult, kUrlComponentCount> components;
  const UrlPatternComponentResult& operator[](UrlComponent c) const {
    return components[size_t(c)];
  }
};

class UrlPattern {
 public:
  // Compiles a remote-origin text: a constructor string whose missing parts are completed so
  // that it admits the origin's default port when it names none, and any path, query and
  // fragment unless it names a path other than "/", a query or a fragment.
  static corv::Result<UrlPattern, std::string> compile_origin(std::string_view text);
  static corv::Result<UrlPattern, std::string> compile(
      std::string_view constructor_string, std::optional<std::string_view> base_url = {});
  static corv::Result<UrlPattern, std::string> compile(const UrlPatternInit& init);

  // Whether the whole URL matches every component pattern.
  bool matches(const Url& url) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;
  // A URL text (relative to `base_url` when given); no match when it does not parse.
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base_url = {}) const;
  // Component values; no match when they are not valid for their components.
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The text compiled (the constructor string; empty for a compiled init).
  const std::string& source() const { return source_; }
  // The normalised pattern text of one component.
  const std::string& pattern(UrlComponent c) const { return components_[size_t(c)].pattern; }

 private:
  struct Element {
    enum class Kind { Literal, Segment, Full } kind = Kind::Literal;
    std::string text;    // Literal
    char delimiter = 0;  // Segment: the ASCII character a segment never contains (0: none)
    size_t group = 0;    // Segment, Full: index into the group names
  };
  struct Component {
    std::string pattern;
    std::vector<Element> elements;
    std::vector<std::string> group_names;

    bool matches(std::string_view input) const;
    // The captured groups, when `input` matches.
    std::optional<std::vector<std::optional<std::string>>> match(std::string_view input) const;

   private:
    std::vector<char> match_table(std::string_view input) const;
  };

  static corv::Result<UrlPattern, std::string> create(const UrlPatternInit& init,
                                                      std::string source);
  static corv::Result<Component, std::string> compile_component(std::string_view text,
                                                                UrlComponent which,
                                                                bool special_pathname);
  std::optional<UrlPatternResult> match_values(
      const std::array<std::string_view, kUrlComponentCount>& values) const;

  std::string source_;
  std::array<Component, kUrlComponentCount> components_;
};

}  // namespace corv::url
