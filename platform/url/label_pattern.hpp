// Glob patterns for window and web-view labels, matched against the whole label.
//
// Syntax: "*" any run of characters (also empty), "?" any one character, "[...]" one character
// of a class ("[!...]" or "[^...]" negated, "a-z" ranges, "]" first is literal), "\" makes the
// next character literal. Everything else matches itself, case-sensitively. Matching works on
// bytes of UTF-8 text, so "?" and classes cover ASCII characters only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.hpp"

namespace corv::url {

class LabelPattern {
 public:
  static corv::Result<LabelPattern, std::string> compile(std::string_view glob);

  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  struct Range {
    unsigned char first;
    unsigned char last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind = Kind::Literal;
    unsigned char literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  bool matches_one(const Token& token, unsigned char c) const;

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace corv::url
