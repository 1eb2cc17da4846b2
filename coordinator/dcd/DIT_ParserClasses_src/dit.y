/* Grammar of DIT files in text form: one declaration block that numbers the
 * areas, then the areas with their Text, Message and Error blocks. Every
 * reduction builds the model through the parse root; a refused model
 * operation ends the parse. */

%code requires {
namespace DITParser {
class CDITTextRun;
}
}

%code {
#include "DIT_ParserClasses_src/DITTextReader.h"
#include "DIT_ParserClasses_src/DITModuleInternal.h"

/* The value stack starts with room for 200 entries and may grow to 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

#define ROOT (run->Root())
#define CHECK(call) do { if (!(call)) YYABORT; } while (0)

int gdidit_lex(GDIDIT_STYPE* value, DITParser::CDITTextRun* run);
void gdidit_error(DITParser::CDITTextRun* run, const char* message);
}

%define api.pure full
%define api.prefix {gdidit_}
%param {DITParser::CDITTextRun* run}

%union {
  const char* text;
}

%token <text> T_DECLARATION 258
%token <text> T_END_DECLARATION 259
%token <text> T_INCLUDE 260
%token <text> T_ERROR 261
%token <text> T_END_ERROR 262
%token <text> T_MESSAGE 263
%token <text> T_END_MESSAGE 264
%token <text> T_TEXT 265
%token <text> T_END_TEXT 266
%token <text> T_CONST 267
%token <text> T_UNSIGNED 268
%token <text> T_SHORT 269
%token <text> T_A_UNIT_16 270
%token <text> T_TYPEDEF 271
%token <text> T_ENUM 272
%token <text> T_DECIMAL_CONSTANT 273
%token <text> T_STRING 274
%token <text> T_IDENTIFIER 275

%type <text> constidentifier areaid

/* "#include" followed by definitions reads both as one include entry or as
 * an include and then the definitions; both build the same model. */
%expect 4

%start ditmodul

%%

ditmodul
  : areadec ditmodul_help
  ;

ditmodul_help
  : area
  | include_dii
  | ditmodul_help area
  | ditmodul_help include_dii
  ;

include_dii
  : T_INCLUDE
  ;

areadec
  : T_DECLARATION create_branch_descriptor include_h areadec_body T_END_DECLARATION add_branch_descriptor
  | T_DECLARATION create_branch_descriptor ditconstdefine areadec_body T_END_DECLARATION add_branch_descriptor
  | T_DECLARATION create_branch_descriptor areadec_body T_END_DECLARATION add_branch_descriptor
  ;

create_branch_descriptor
  : %empty  { CHECK(ROOT->NewBranchDescriptorOnStack()); }
  ;

add_branch_descriptor
  : %empty  { CHECK(ROOT->AddBranchDescriptor()); }
  ;

areadec_body
  : areadec_help
  | areadec_body areadec_help
  ;

areadec_help
  : T_DECIMAL_CONSTANT ':' areaid ';'  { CHECK(ROOT->NewAreaDeclToBranchStack($1, $3, 0)); }
  | constidentifier ':' areaid ';'     { CHECK(ROOT->NewAreaDeclToBranchStack($1, $3, 1)); }
  ;

include_h
  : T_INCLUDE
  | T_INCLUDE ditconstdefine
  | include_h T_INCLUDE
  | include_h T_INCLUDE ditconstdefine
  ;

include_txt
  : T_INCLUDE
  | T_INCLUDE ditconstdefine
  | constdefine
  | enumeration
  ;

constidentifier : T_IDENTIFIER  { $$ = $1; } ;
areaid          : T_IDENTIFIER  { $$ = $1; } ;
begin_areaid    : T_IDENTIFIER  { CHECK(ROOT->NewAreaOnStack($1)); } ;
end_areaid      : T_IDENTIFIER  { CHECK(ROOT->AddArea($1)); } ;

area
  : begin_areaid area_body end_areaid ';'
  | begin_areaid end_areaid ';'
  ;

area_body
  : area_body_item
  | area_body area_body_item
  ;

area_body_item
  : block
  | include_txt
  ;

block
  : blocktext
  | blockmessage
  | blockerror
  ;

blockerror
  : begin_error textdeclaration_help end_error
  ;

begin_error : T_ERROR  { CHECK(ROOT->NewSubAreaOnStack("Error")); } ;
end_error   : T_END_ERROR add_subarea ;

blockmessage
  : begin_message textdeclaration_help end_message
  ;

begin_message : T_MESSAGE  { CHECK(ROOT->NewSubAreaOnStack("Message")); } ;
end_message   : T_END_MESSAGE add_subarea ;

blocktext
  : begin_text textdeclaration_help end_text
  ;

begin_text : T_TEXT  { CHECK(ROOT->NewSubAreaOnStack("Text")); } ;
end_text   : T_END_TEXT add_subarea ;

add_subarea
  : %empty  { CHECK(ROOT->AddSubAreaToAreaStack()); }
  ;

textdeclaration_help
  : textdeclaration_item
  | textdeclaration_help textdeclaration_item
  ;

textdeclaration_item
  : textdeclaration
  | include_txt
  ;

textdeclaration
  : T_DECIMAL_CONSTANT ':' T_STRING ';'  { CHECK(ROOT->NewTextDeclToSubAreaStack($1, $3, 0)); }
  | constidentifier ':' T_STRING ';'     { CHECK(ROOT->NewTextDeclToSubAreaStack($1, $3, 1)); }
  ;

ditconstdefine
  : ditconstdefine_item
  | ditconstdefine ditconstdefine_item
  ;

ditconstdefine_item
  : constdefine
  | enumeration
  ;

constdefine
  : T_CONST dt_unsigned_short T_IDENTIFIER '=' T_DECIMAL_CONSTANT ';'
      { CHECK(ROOT->AddDITConstantToStack($3, $5, 0)); }
  | T_CONST dt_unsigned_short T_IDENTIFIER '=' constidentifier ';'
      { CHECK(ROOT->AddDITConstantToStack($3, $5, 1)); }
  ;

dt_unsigned_short
  : T_UNSIGNED T_SHORT
  | T_A_UNIT_16
  ;

enumeration
  : create_dit_enum '{' enumspecblock_help '}' add_dit_enum
  ;

create_dit_enum
  : T_TYPEDEF T_ENUM T_IDENTIFIER  { CHECK(ROOT->NewDITEnumToStack($3)); }
  ;

add_dit_enum
  : T_IDENTIFIER ';'  { CHECK(ROOT->AddDITEnum()); }
  ;

enumspecblock_help
  : enumspecblock
  | enumspecblock_help ',' enumspecblock
  ;

enumspecblock
  : T_IDENTIFIER                           { CHECK(ROOT->AddEnumMemberToEnumStack($1, "", 0)); }
  | T_IDENTIFIER '=' T_DECIMAL_CONSTANT    { CHECK(ROOT->AddEnumMemberToEnumStack($1, $3, 0)); }
  | T_IDENTIFIER '=' constidentifier       { CHECK(ROOT->AddEnumMemberToEnumStack($1, $3, 1)); }
  ;

%%

int gdidit_lex(GDIDIT_STYPE* value, DITParser::CDITTextRun* run) {
  const char* text = "";
  const int token = run->NextToken(&text);
  value->text = text;
  return token < 0 ? GDIDIT_error : token;
}

void gdidit_error(DITParser::CDITTextRun* run, const char* message) { run->SyntaxError(message); }
