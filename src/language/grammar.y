%{
// The grammar of a description. Operator priority comes from the layering of
// the nonterminals alone; there are no precedence declarations and no
// error-recovery productions.
#include <cstdio>
#include <cstring>

#include "model/Expr.h"
#include "model/LinearTerm.h"
#include "language/Parser.h"
#include "language/Precedence.h"
#include "language/Scanner.h"
#include "language/Statements.h"
#include "language/Symbols.h"
#include "logic/Formula.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static void yyerror(const char* message);
%}

%code {
#include "language/Source.h"
// Every token the parser receives is noted, so that errors can name their statement.
static int lexAndNote() {
  const int token = yylex();
  noteToken(token, token == TOK_IDENTIFIER ? yylval.name : nullptr);
  return token;
}
#define yylex lexAndNote
}

/* Default reductions only in consistent states: an action never runs on a
   lookahead that is a syntax error (so «-x(k) < 1» in an atom is reported
   as such, before any expression is evaluated), and the whole description is
   still reduced as soon as the formula's semicolon has been read. */
%define lr.default-reduction consistent

/* A syntax error is reported by yyreport_syntax_error, which sees the tokens
   the parser's state would have taken: the hints for common slips are chosen
   from them and from the tokens read. */
%define parse.error custom

%code requires {
struct Expr;
struct LinearTerm;
struct Formula;
}

%union {
  double number;
  char* name;
  int code;
  Expr* expr;
  LinearTerm* terms;
  Formula* formula;
}

%token TOK_CONST 258
%token TOK_VAR 259
%token TOK_SYSTEM 260
%token TOK_SPECIFICATION 261
%token TOK_INPUT 262
%token TOK_OUTPUT 263
%token TOK_STATE 264
%token TOK_HORIZON 265
%token TOK_NE 266
%token TOK_LE 267
%token TOK_GE 268
%token TOK_TRUE 269
%token TOK_FALSE 270
%token TOK_AND 271
%token TOK_OR 272
%token TOK_NOT 273
%token TOK_IMPLIES 274
%token TOK_IFF 275
%token TOK_UNTIL 276
%token TOK_RELEASE 277
%token TOK_NEXT 278
%token TOK_ALWAYS 279
%token TOK_EVENTUALLY 280
%token <number> TOK_NUMBER 281
%token <name> TOK_IDENTIFIER 282

%type <code> var_kind relop
%type <expr> expr sum product unary primary matrix_literal matrix_rows matrix_row
%type <terms> linear_sum linear_term signal_ref
%type <formula> spec formula unary_formula formula_primary

%start description

%%

description
  : TOK_SYSTEM ':' declarations start_equations equations
    TOK_SPECIFICATION ':' horizons atoms spec   { specificationHandler($10); }
  ;

start_equations : %empty { allocSystemMatrices(); } ;

declarations : declaration | declarations declaration ;
declaration : TOK_CONST const_list ';' | TOK_VAR var_list ';' ;
const_list : const_def | const_list ',' const_def ;
const_def : TOK_IDENTIFIER '=' expr { defineConstant($1, $3->evaluate(constantList)); } ;
var_list : var_def | var_list ',' var_def ;
var_def
  : TOK_IDENTIFIER ':' var_kind              { declareVariable($1, 1, $3); }
  | TOK_IDENTIFIER '[' expr ']' ':' var_kind { declareVariable($1, roundedValue($3->evaluate(constantList)), $6); }
  ;
var_kind : TOK_INPUT { $$ = KIND_INPUT; } | TOK_OUTPUT { $$ = KIND_OUTPUT; } | TOK_STATE { $$ = KIND_STATE; } ;

expr : sum ;
sum
  : product
  | sum '+' product { $$ = new AddOpExpr($1, $3); }
  | sum '-' product { $$ = new SubOpExpr($1, $3); }
  ;
product
  : unary
  | product '*' unary { $$ = new MulOpExpr($1, $3); }
  | product '/' unary { $$ = new DivOpExpr($1, $3); }
  ;
unary
  : primary
  | '+' unary { $$ = $2; }
  | '-' unary { $$ = new NegOpExpr($2); }
  ;
primary
  : TOK_NUMBER                                 { $$ = numberExpr($1); }
  | TOK_IDENTIFIER                             { $$ = new SymbolExpr($1); }
  | TOK_IDENTIFIER '[' expr ']'                { $$ = new SymbolExpr($1, $3); }
  | TOK_IDENTIFIER '[' expr ']' '[' expr ']'   { $$ = new SymbolExpr($1, $3, $6); }
  | matrix_literal
  | '(' expr ')'                               { $$ = $2; }
  ;
matrix_literal : '[' matrix_rows ']' { $$ = $2; } ;
matrix_rows
  : matrix_row
  | matrix_rows ';' matrix_row { $$ = new RowOpExpr($1, $3); }
  ;
matrix_row
  : expr
  | matrix_row ',' expr { $$ = new ColOpExpr($1, $3); }
  ;

equations : equation | equations equation ;
equation : TOK_IDENTIFIER '=' equation_target equation_rhs ';' ;
equation_target : %empty { beginEquation($<name>-1); } ;
equation_rhs
  : first_sign equation_term
  | equation_rhs '+' plus_sign equation_term
  | equation_rhs '-' minus_sign equation_term
  ;
first_sign : %empty { setEquationSign(1); } ;
plus_sign : %empty { setEquationSign(1); } ;
minus_sign : %empty { setEquationSign(-1); } ;
equation_term
  : TOK_IDENTIFIER             { equationTerm(nullptr, $1); }
  | product '*' TOK_IDENTIFIER { equationTerm($1, $3); }
  ;

horizons : horizon | horizons horizon ;
horizon
  : TOK_INPUT TOK_HORIZON ':' expr ';'  { setInputHorizon($4); }
  | TOK_OUTPUT TOK_HORIZON ':' expr ';' { setOutputHorizon($4); }
  ;

atoms : atom | atoms atom ;
atom
  : TOK_IDENTIFIER '(' TOK_IDENTIFIER ')' ':' linear_sum relop linear_sum ';'
    { defineAtom($1, $3, $7, $6, $8); }
  ;
relop
  : '='    { $$ = OP_EQ; }
  | TOK_NE { $$ = OP_NE; }
  | '<'    { $$ = OP_LT; }
  | TOK_LE { $$ = OP_LE; }
  | '>'    { $$ = OP_GT; }
  | TOK_GE { $$ = OP_GE; }
  ;
linear_sum
  : linear_term
  | linear_sum '+' linear_term { $$ = appendTerm($1, $3, 1); }
  | linear_sum '-' linear_term { $$ = appendTerm($1, $3, -1); }
  ;
linear_term
  : product                { $$ = constantTerm($1); }
  | signal_ref
  | product '*' signal_ref { $$ = scaledTerm($1, $3); }
  ;
signal_ref
  : TOK_IDENTIFIER '(' expr ')'              { $$ = signalTerm($1, nullptr, $3); }
  | TOK_IDENTIFIER '[' expr ']' '(' expr ')' { $$ = signalTerm($1, $3, $6); }
  ;

spec : formula ';' { $$ = $1; } ;
formula
  : unary_formula
  | formula TOK_AND unary_formula     { $$ = new Formula(KIND_AND, $1, $3); }
  | formula TOK_OR unary_formula      { $$ = new Formula(KIND_OR, $1, $3); }
  | formula TOK_IMPLIES unary_formula { $$ = writtenImplication($1, $3); }
  | formula TOK_IFF unary_formula     { $$ = writtenEquivalence($1, $3); }
  | formula TOK_UNTIL unary_formula   { $$ = untilOrRelease(KIND_UNTIL, $1, $3); }
  | formula TOK_RELEASE unary_formula { $$ = untilOrRelease(KIND_RELEASE, $1, $3); }
  ;
unary_formula
  : formula_primary
  | TOK_NOT unary_formula        { $$ = new Formula(KIND_NOT, $2); }
  | TOK_NEXT unary_formula       { $$ = new Formula(KIND_NEXT, $2); }
  | TOK_ALWAYS unary_formula     { $$ = new Formula(KIND_RELEASE, formulaFalse, $2); }
  | TOK_EVENTUALLY unary_formula { $$ = new Formula(KIND_UNTIL, formulaTrue, $2); }
  ;
formula_primary
  : TOK_TRUE         { $$ = formulaTrue; }
  | TOK_FALSE        { $$ = formulaFalse; }
  | TOK_IDENTIFIER   { $$ = new Formula(KIND_ATOM, findAtom($1)); }
  | '(' formula ')'  { $$ = parenthesized($2); }
  ;

%%

// The tokens the parser's state expects decide which hints can apply: a name
// (a reserved letter written where a name belongs) and a ';' (one missing
// before a token on a later line).
static int yyreport_syntax_error(const yypcontext_t* context) {
  yysymbol_kind_t expected[YYNTOKENS];
  const int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
  bool name = false, semicolon = false;
  for (int i = 0; i < count; ++i) {
    if (expected[i] == YYSYMBOL_TOK_IDENTIFIER) name = true;
    if (std::strcmp(yysymbol_name(expected[i]), "';'") == 0) semicolon = true;
  }
  std::fprintf(stderr, "error(%d): syntax error\n%s\n", currentLine(), currentTokenText());
  noteSyntaxError(name, semicolon);
  return 0;
}

static void yyerror(const char* message) {
  std::fprintf(stderr, "error(%d): %s\n%s\n", currentLine(), message, currentTokenText());
}
