/* Grammar of the preprocessor directives. The reductions carry out the
 * directives on the run object. Reductions that need no look-ahead happen
 * before the next token is scanned, so a scanner mode set by one of them
 * already applies to the next token. */

%code top {
#include <cstring>
}

%code requires {
class CPreprocessorInternal;
}

%code {
#include "Preprocessor/PreprocessorInternal.h"

/* The value stack starts with room for 200 entries and may grow to 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

int gdipp_lex(GDIPP_STYPE* value, CPreprocessorInternal* run);
void gdipp_error(CPreprocessorInternal* run, const char* message);
}

/* A run of text tokens may continue the current text_helper or start the
 * next one; shifting keeps it in one. */
%expect 1

%define api.pure full
%define api.prefix {gdipp_}
%param {CPreprocessorInternal* run}

%union {
  const char* text;
  double value;
}

%token <text> T_INT_CONSTANT 258
%token <text> T_FLOAT_CONSTANT 259
%token <text> T_CHAR_CONSTANT 260
%token <text> T_LB 261
%token <text> T_RB 262
%token <text> T_MINUS 263
%token <text> T_IDENTIFIER 264
%token <text> T_PATH 265
%token <text> T_TOKEN_STRING 266
%token <text> T_TEXT 267
%token <text> T_IF 268
%token <text> T_IF_DEF 269
%token <text> T_IF_N_DEF 270
%token <text> T_EL_IF 271
%token <text> T_ELSE 272
%token <text> T_END_IF 273
%token <text> T_DEFINE 274
%token <text> T_UN_DEF 275
%token <text> T_INCLUDE 276
%token <text> T_NOT 277
%token <text> T_AND_AND 278
%token <text> T_OR_OR 279
%token <text> T_EQ_EQ 280
%token <text> T_NOT_EQ 281
%token <text> T_GR_EQ 282
%token <text> T_LE_EQ 283
%token <text> T_GR 284
%token <text> T_LE 285
%token <text> T_ERROR 286

%type <value> exp assignment_exp conditional_exp logical_or_exp logical_and_exp
%type <value> inclusive_or_exp exclusive_or_exp and_exp equality_exp relational_exp
%type <value> shift_expression additive_exp mult_exp cast_exp unary_exp postfix_exp
%type <value> primary_exp const

%start file

%%

file
  : %empty
  | file prep_condition   { run->SetMode(CPreprocessorInternal::MODE_TEXT); }
  | file error_state      { run->SetMode(CPreprocessorInternal::MODE_TEXT); }
  | file define_state     { run->SetMode(CPreprocessorInternal::MODE_TEXT); }
  | file undef_state      { run->SetMode(CPreprocessorInternal::MODE_TEXT); }
  | file include_state    { run->SetMode(CPreprocessorInternal::MODE_TEXT); }
  | file text_helper      { run->SetMode(CPreprocessorInternal::MODE_TEXT); }
  ;

prep_condition
  : if_cond prep_condition_body endif_cond
  | if_cond endif_cond
  ;

prep_condition_body
  : elif_cond_helper
  | else_cond_helper
  | elif_cond_helper else_cond_helper
  ;

elif_cond_helper
  : elif_cond
  | elif_cond_helper elif_cond
  ;

else_cond_helper
  : else_cond
  | else_cond_helper else_cond
  ;

if_cond
  : if_cond1 file
  ;

if_cond1
  : if_helper exp                 { run->IfCondition($2); }
  | if_def_helper T_IDENTIFIER    { run->IfCondition(run->IsDefined($2) ? 1.0 : 0.0); }
  | if_n_def_helper T_IDENTIFIER  { run->IfCondition(run->IsDefined($2) ? 0.0 : 1.0); }
  ;

if_helper       : T_IF        { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); } ;
if_def_helper   : T_IF_DEF    { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); } ;
if_n_def_helper : T_IF_N_DEF  { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); } ;

elif_cond
  : elif_cond1 file
  ;

elif_cond1
  : elif_helper exp   { run->ElifCondition($2); }
  ;

elif_helper : T_EL_IF { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); } ;

else_cond
  : else_cond1 file
  ;

else_cond1
  : T_ELSE  { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); run->ElseCondition(); }
  ;

endif_cond
  : T_END_IF  { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); run->EndifCondition(); }
  ;

error_state
  : T_ERROR { run->SetMode(CPreprocessorInternal::MODE_RAW); } token_string_helper
      { if (!run->ErrorDirective()) YYABORT; }
  ;

define_state
  : define_state2                       { run->DefineDirective(); }
  | define_state2 token_string_helper   { run->DefineDirective(); }
  ;

define_state1
  : T_DEFINE  { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); }
  ;

define_state2
  : define_state1 T_IDENTIFIER  { run->SetMode(CPreprocessorInternal::MODE_RAW); run->KeepDefineName($2); }
  ;

token_string_helper
  : T_TOKEN_STRING                      { run->Collect($1); }
  | token_string_helper T_TOKEN_STRING  { run->Collect($2); }
  ;

text_helper
  : T_TEXT              { run->WriteText($1); }
  | text_helper T_TEXT  { run->WriteText($2); }
  ;

undef_state
  : T_UN_DEF { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); } T_IDENTIFIER
      { run->UndefDirective($3); }
  ;

include_state
  : T_INCLUDE { run->SetMode(CPreprocessorInternal::MODE_OPERANDS); } T_PATH
      { if (!run->IncludeDirective($3)) YYABORT; }
  ;

exp : assignment_exp ;
assignment_exp : conditional_exp ;
conditional_exp : logical_or_exp ;

logical_or_exp
  : logical_and_exp
  | logical_or_exp T_OR_OR logical_and_exp   { $$ = ($1 != 0 || $3 != 0) ? 1.0 : 0.0; }
  ;

logical_and_exp
  : inclusive_or_exp
  | logical_and_exp T_AND_AND inclusive_or_exp  { $$ = ($1 != 0 && $3 != 0) ? 1.0 : 0.0; }
  ;

inclusive_or_exp : exclusive_or_exp ;
exclusive_or_exp : and_exp ;
and_exp : equality_exp ;

equality_exp
  : relational_exp
  | equality_exp T_EQ_EQ relational_exp   { $$ = ($1 == $3) ? 1.0 : 0.0; }
  | equality_exp T_NOT_EQ relational_exp  { $$ = ($1 != $3) ? 1.0 : 0.0; }
  ;

relational_exp
  : shift_expression
  | relational_exp T_LE shift_expression     { $$ = ($1 < $3) ? 1.0 : 0.0; }
  | relational_exp T_GR shift_expression     { $$ = ($1 > $3) ? 1.0 : 0.0; }
  | relational_exp T_LE_EQ shift_expression  { $$ = ($1 <= $3) ? 1.0 : 0.0; }
  | relational_exp T_GR_EQ shift_expression  { $$ = ($1 >= $3) ? 1.0 : 0.0; }
  ;

shift_expression : additive_exp ;
additive_exp : mult_exp ;
mult_exp : cast_exp ;
cast_exp : unary_exp ;

unary_exp
  : postfix_exp
  | unary_operator cast_exp  { $$ = ($2 == 0) ? 1.0 : 0.0; }
  ;

unary_operator : T_NOT ;

postfix_exp : primary_exp ;

primary_exp
  : T_IDENTIFIER    { if (!run->ResolveIdentifier($1, $$)) YYABORT; }
  | const
  | T_LB exp T_RB   { $$ = $2; }
  ;

const
  : T_MINUS T_INT_CONSTANT     { $$ = -CPreprocessorInternal::NumberValue($2); }
  | T_MINUS T_CHAR_CONSTANT    { $$ = -CPreprocessorInternal::CharValue($2[1]); }
  | T_MINUS T_FLOAT_CONSTANT   { $$ = -CPreprocessorInternal::NumberValue($2); }
  | T_INT_CONSTANT             { $$ = CPreprocessorInternal::NumberValue($1); }
  | T_CHAR_CONSTANT            { $$ = CPreprocessorInternal::CharValue($1[1]); }
  | T_FLOAT_CONSTANT           { $$ = CPreprocessorInternal::NumberValue($1); }
  ;

%%

int gdipp_lex(GDIPP_STYPE* value, CPreprocessorInternal* run) {
  const char* text = "";
  const int token = run->NextToken(&text);
  value->text = text;
  return token < 0 ? GDIPP_error : token;
}

void gdipp_error(CPreprocessorInternal* run, const char* message) { run->SyntaxError(message); }
