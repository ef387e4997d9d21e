/*
 * Compiles a glob into a token list once and matches whole labels against it. compile turns each
 * byte of the glob into a Literal, AnyOne, AnyRun or Class token, folding runs of stars and
 * rejecting malformed syntax with a message naming the glob. matches walks the label and the
 * tokens together, using matches_one for every token but a star and remembering the last star as
 * the point to backtrack to.
 */
#include "platform/url/label_pattern.hpp"

namespace corv::url {

corv::Result<LabelPattern, std::string> LabelPattern::compile(std::string_view glob) {
  LabelPattern pattern;
  pattern.source_ = std::string(glob);
  for (size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    Token token;
    token.kind = Token::Kind::Literal;
    if (c == '*') {
      // Consecutive stars match the same as one.
      if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == '\\') {
      if (i + 1 == glob.size()) {
        return corv::fail("label pattern \"" + std::string(glob) + "\" ends with an escape");
      }
      // "\*" gives a literal '*'.
      token.literal = static_cast<unsigned char>(glob[++i]);
    } else if (c == '[') {
      token.kind = Token::Kind::Class;
      size_t j = i + 1;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
        token.negated = true;
        ++j;
      }
      bool closed = false;
      bool first = true;
      while (j < glob.size()) {
        unsigned char lo = static_cast<unsigned char>(glob[j]);
        // A ']' first in the class, after any negation, is a member: "[]a]" holds ']' and 'a'.
        if (lo == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (lo == '\\') {
          // An escape at the glob's end leaves the class unclosed, which fails below.
          if (++j == glob.size()) break;
          lo = static_cast<unsigned char>(glob[j]);
        }
        unsigned char hi = lo;
        // A '-' right before ']' is literal: "[a-]" holds 'a' and '-'.
        if (j + 2 < glob.size() && glob[j + 1] == '-' && glob[j + 2] != ']') {
          j += 2;
          if (glob[j] == '\\') {
            if (++j == glob.size()) break;
          }
          hi = static_cast<unsigned char>(glob[j]);
          if (hi < lo) {
            return corv::fail("label pattern \"" + std::string(glob) +
                              "\" has a character range in reverse order");
          }
        }
        token.ranges.push_back({lo, hi});
        ++j;
      }
      if (!closed) {
        return corv::fail("label pattern \"" + std::string(glob) +
                          "\" has an unclosed character class");
      }
      // i now rests on the closing ']', which the loop steps past.
      i = j;
    } else if (c == ']') {
      return corv::fail("label pattern \"" + std::string(glob) + "\" has an unmatched \"]\"");
    } else {
      token.literal = static_cast<unsigned char>(c);
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

bool LabelPattern::matches_one(const Token& token, unsigned char c) const {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Class: {
      bool in = false;
      for (const Range& r : token.ranges) in = in || (c >= r.first && c <= r.last);
      // negated flips the answer.
      return in != token.negated;
    }
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

bool LabelPattern::matches(std::string_view label) const {
  // Greedy matching with one backtrack point (the last star): linear per star, no blow-up.
  size_t t = 0;
  size_t s = 0;
  size_t star_token = std::string::npos;
  size_t star_text = 0;
  while (s < label.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_token = t++;
      star_text = s;
    } else if (t < tokens_.size() &&
               matches_one(tokens_[t], static_cast<unsigned char>(label[s]))) {
      ++t;
      ++s;
    } else if (star_token != std::string::npos) {
      t = star_token + 1;
      s = ++star_text;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

}  // namespace corv::url
