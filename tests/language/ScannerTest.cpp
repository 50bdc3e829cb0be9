/*
 * Feeds short texts to the scanner and compares the tokens, number values and line counts that
 * come out. The scan helper opens a text as a memory stream, restarts the scanner on it and calls
 * yylex until it returns 0. The restart has to come first, because the input, yylval and the line
 * counter are state that lives outside the helper. Tests that need the exact double call yylex
 * themselves, and the one that expects a fatal message goes through runIsolated.
 */
#include "language/Scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/Expr.h"
#include "algebra/Matrix.h"
#include "model/LinearTerm.h"
#include "logic/Formula.h"
#include "support/Support.h"
#include "grammar.hpp"

namespace {

// Tokens of text as "code" or "code:text" for numbers and identifiers.
std::vector<std::string> scan(const std::string& text, int* lines = nullptr) {
  // The stream reads the bytes of text in place, so text has to outlive it; the cast only fits
  // fmemopen's signature, since mode "r" does not write. Passing the size lets a zero byte
  // through.
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  restartScanner(in);
  std::vector<std::string> tokens;
  // yylval belongs to the token just returned, so it is turned into a string before the next yylex
  // call.
  for (int t; (t = yylex()) != 0;) {
    if (t == TOK_NUMBER)
      tokens.push_back("num:" + std::to_string(yylval.number));
    else if (t == TOK_IDENTIFIER)
      tokens.push_back(std::string("id:") + yylval.name);
    else
      tokens.push_back(std::to_string(t));
  }
  if (lines) *lines = currentLine();
  EXPECT_STREQ(currentTokenText(), "");
  std::fclose(in);
  return tokens;
}

using Tokens = std::vector<std::string>;

// Codes are spelled as numbers, so renumbering the tokens shows up here. The longest match wins:
// "<=>" gives 267 for <= and then 62 for >, while "x<-1" gives 60 and 45 because <-> is not
// complete.
TEST(Scanner, TokenCodesAndConsequencesOfTheRules) {
  struct Case {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"const var system specification input output state horizon",
       {"258", "259", "260", "261", "262", "263", "264", "265"}},
      {"!= <= >= T F /\\ \\/ ! -> <-> U R X [] <>",
       {"266", "267", "268", "269", "270", "271", "272", "273", "274", "275", "276", "277", "278", "279", "280"}},
      {"State states Tmax Xpos U_1 T1 _x", {"id:State", "id:states", "id:Tmax", "id:Xpos", "id:U_1", "id:T1", "id:_x"}},
      {"1e3", {"num:1000.000000"}},
      {"1e", {"num:1.000000", "id:e"}},
      {"1e+", {"num:1.000000", "id:e", "43"}},
      {"2e3x", {"num:2000.000000", "id:x"}},
      {"e3", {"id:e3"}},
      {"1.", {"num:1.000000", "46"}},
      {".5", {"num:0.500000"}},
      {"1.5.2", {"num:1.500000", "num:0.200000"}},
      {"x<-1", {"id:x", "60", "45", "num:1.000000"}},
      {"<=>", {"267", "62"}},
      {"! =", {"273", "61"}},
      {"$?&\\.", {"36", "63", "38", "92", "46"}},
      {": ; , = [ ] + - * / ( ) < >", {"58", "59", "44", "61", "91", "93", "43", "45", "42", "47", "40", "41", "60", "62"}},
      {"a # comment ] [\nb", {"id:a", "id:b"}},
      {"\xc3\xa9", {"195", "169"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

// Numbers with exponents read as the nearest double, exactly as strtod
// rounds the decimal; the sign of an exponent belongs to the number.
TEST(Scanner, NumbersWithExponents) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1e-3", 1e-3},
      {"2.5E+4", 2.5e4},
      {".5e2", 50},
      {"1E0", 1},
      {"0e5", 0},
      {"0.1e1", 1},
      {"123456789012345678e-17", 1.23456789012345678},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"4.9e-324", 4.9e-324},  // the smallest subnormal
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0.30000000000000004", 0.30000000000000004},
  };
  // The double itself is compared, not scan's text: std::to_string keeps six decimals, so 4.9e-324
  // would look like zero.
  for (const Case& c : cases) {
    FILE* in = fmemopen(const_cast<char*>(c.text), std::strlen(c.text), "r");
    restartScanner(in);
    EXPECT_EQ(yylex(), TOK_NUMBER) << c.text;
    EXPECT_EQ(yylval.number, c.value) << c.text;  // the same bits
    EXPECT_EQ(yylex(), 0) << c.text;
    std::fclose(in);
  }
  // "x - 1e-3" is a minus and a number: the exponent's sign is not an operator.
  EXPECT_EQ(scan("x-1e-3"), (Tokens{"id:x", "45", "num:0.001000"}));
  // The product binds first: 2 - 0.001*300 is about 1.7. The expected value repeats the same
  // operations, so both sides round alike.
  Matrix* r = evalConst("", "2-1e-3*3E2");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->m(0, 0), 2 - 1e-3 * 3e2);
}

TEST(Scanner, NumbersBeyondTheDoublesAreErrors) {
  // 1e309 lies above the largest double; 1e-400 and 0.5e-324 are nonzero but would round to zero.
  for (const char* text : {"1e309", "1e-400", "0.5e-324"}) {
    const Outcome o = runIsolated([&] {
      FILE* in = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
      restartScanner(in);
      yylex();
    });
    EXPECT_EQ(o.status, 1) << text;
    EXPECT_NE(o.err.find(std::string("Error: the number ") + text), std::string::npos) << o.err;
  }
  // Zero written with any exponent is zero, not an error.
  EXPECT_EQ(scan("0.0e-999"), (Tokens{"num:0.000000"}));
}

TEST(Scanner, ZeroByteIsNotEndOfInput) {
  // The length 3 is given because a string built from the bare literal would stop at the zero
  // byte. A token code of 0 would end the loop in scan and lose b.
  EXPECT_EQ(scan(std::string("a\0b", 3)), (Tokens{"id:a", std::to_string(YYUNDEF), "id:b"}));
}

TEST(Scanner, LineCounter) {
  // Counting starts at 1 and goes up once per newline, so "\r\n" counts once and a last line
  // without a newline adds nothing.
  int lines = 0;
  scan("a\nb\nc", &lines);
  EXPECT_EQ(lines, 3);
  scan("a\r\nb\r\n# last comment without newline", &lines);
  EXPECT_EQ(lines, 3);
  scan("", &lines);
  EXPECT_EQ(lines, 1);
}

}  // namespace

TEST(Scanner, TokensLongerThanTheBuffer) {
  // Tokens of several megabytes grow the buffer while they are matched.
  const std::string comment = "# " + std::string(5 << 20, 'c'), name = "n" + std::string(3 << 20, '_');
  const std::string blanks(4 << 20, ' ');
  int lines = 0;
  const Tokens tokens = scan(comment + "\nvar" + blanks + name + "\n" + comment, &lines);
  // Indexing below needs two tokens; the comments and blanks must yield none.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], std::to_string(TOK_VAR));
  EXPECT_EQ(tokens[1], "id:" + name);
  EXPECT_EQ(lines, 3);
}
