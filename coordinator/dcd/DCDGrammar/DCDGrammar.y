/* Grammar of the DCD language: definitions, modules, interfaces,
 * operations, attribute and parameter declarations with their function IDs
 * and text blocks, data types, constants, initialisers and value ranges.
 * The empty marker symbols are where the actions build the object model of
 * the parse root; a refused action ends the parse.
 *
 * Text blocks and value ranges both start with "::"; the rules are laid out
 * so that the parser decides between them on the keyword after "::", and
 * brace lists decide between a member name and a constant name on the
 * token after the name. */

%code requires {
namespace DCDGrammar {
class CDCDParseRun;
}
}

%code {
#include "DCDGrammar/DCDActions.h"
#include "DCDGrammar/DCDParseRun.h"
#include "DCDGrammar/DCDTokens.h"

/* The parser stacks start with room for 200 states and may grow to 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

#define A (run->Actions())
#define CHECK(call) do { if (!(call)) YYABORT; } while (0)

using DCDGrammar::CDCDActions;

int gdidcd_lex(GDIDCD_STYPE* value, DCDGrammar::CDCDParseRun* run);
void gdidcd_error(DCDGrammar::CDCDParseRun* run, const char* message);
}

%define api.pure full
%define api.prefix {gdidcd_}
%param {DCDGrammar::CDCDParseRun* run}

%union {
  const char* text;
}

%token <text> T_DDP 258
%token <text> T_PP 259
%token <text> T_BOOLEAN 260
%token <text> T_CHAR 261
%token <text> T_LONG 262
%token <text> T_FLOAT 263
%token <text> T_DOUBLE 264
%token <text> T_SHORT 265
%token <text> T_SEQUENCE 266
%token <text> T_UNION 267
%token <text> T_SWITCH 268
%token <text> T_CASE 269
%token <text> T_DEFAULT 270
%token <text> T_STRUCT 271
%token <text> T_ENUM 272
%token <text> T_TYPEDEF 273
%token <text> T_CONST 274
%token <text> T_VOID 275
%token <text> T_VIRTUAL 276
%token <text> T_INTERFACE 277
%token <text> T_MODULE 278
%token <text> T_READONLY 279
%token <text> T_ATTRIBUTE 280
%token <text> T_PARAMETER 281
%token <text> T_CREATEPARAM 282
%token <text> T_ABSTRACT 283
%token <text> T_IN 284
%token <text> T_OUT 285
%token <text> T_INOUT 286
%token <text> T_TEXT 287
%token <text> T_MESSAGE 288
%token <text> T_INCLUDE 289
%token <text> T_ID 290
%token <text> T_VAL 291
%token <text> T_OCTET 292
%token <text> T_UNSIGNED 293
%token <text> T_INFO 294
%token <text> T_ERROR 295
%token <text> T_QUESTION 296
%token <text> T_INT_CONSTANT 297
%token <text> T_FLOAT_CONSTANT 298
%token <text> T_CHAR_CONSTANT 299
%token <text> T_STRING_CONSTANT 300
%token <text> T_IDENTIFIER 301
%token <text> T_INCLUDEFILE 302

%expect 0
%start definition

%%

/* ------------------------------------------------------------ file level */

definition
  : %empty
  | definition include
  | definition typedecl ';' add_types_to_root check_stacks
  | definition constantdecl ';' add_const_to_root check_stacks
  | definition interfacedecl ';' add_interface_to_root check_stacks
  | definition forwardifdecl ';' check_stacks
  | definition operationdecl ';' add_operation_to_root check_stacks
  | definition module ';' add_module_to_root check_stacks
  ;

add_types_to_root     : %empty  { CHECK(A.AddTypesToRoot()); } ;
add_const_to_root     : %empty  { CHECK(A.AddConstToRoot()); } ;
add_interface_to_root : %empty  { CHECK(A.AddInterfaceToRoot()); } ;
add_operation_to_root : %empty  { CHECK(A.AddOperationToRoot()); } ;
add_module_to_root    : %empty  { CHECK(A.AddModuleToRoot()); } ;
check_stacks          : %empty  { CHECK(A.CheckStacks()); } ;

include
  : T_INCLUDE
  ;

/* --------------------------------------------------------------- modules */

module
  : module_definition '{' modulehelp '}' ifuncblock_module
  | module_definition '{' '}' ifuncblock_module
  ;

module_definition
  : T_MODULE T_IDENTIFIER  { CHECK(A.ModuleDefinition($2)); }
  ;

modulehelp
  : modulehelp_item
  | modulehelp modulehelp_item
  ;

modulehelp_item
  : include
  | set_IREFPossible_flag typedecl clear_IREFPossible_flag ';' add_type_to_module
  | initiate_param attrdecl ';' add_initiate_param_to_module
  | constantdecl ';' add_const_to_module
  | forwardifdecl ';'
  | interfacedecl ';' add_interface_to_module
  | operationdecl ';' add_operation_to_module
  | module ';' add_module_to_module
  ;

initiate_param
  : T_CREATEPARAM  { A.SetDeclarationKind(DCDParser::eDeclInitiateParam); }
  ;

add_type_to_module           : %empty  { CHECK(A.AddTypeToModule()); } ;
add_initiate_param_to_module : %empty  { CHECK(A.AddInitiateParamToModule()); } ;
add_const_to_module          : %empty  { CHECK(A.AddConstToModule()); } ;
add_interface_to_module      : %empty  { CHECK(A.AddInterfaceToModule()); } ;
add_operation_to_module      : %empty  { CHECK(A.AddOperationToModule()); } ;
add_module_to_module         : %empty  { CHECK(A.AddModuleToModule()); } ;

/* ------------------------------------------------------------ interfaces */

forwardifdecl
  : T_ABSTRACT T_INTERFACE T_IDENTIFIER  { CHECK(A.ForwardInterfaceDecl($3, true)); }
  | T_INTERFACE T_IDENTIFIER             { CHECK(A.ForwardInterfaceDecl($2, false)); }
  ;

interfacedecl
  : interfaceheader '{' interfacebody '}' ifuncblock_interface
  ;

interfaceheader
  : interface_definition interfaceinheritancespec
  | interface_definition
  ;

interface_definition
  : T_ABSTRACT T_INTERFACE T_IDENTIFIER  { CHECK(A.InterfaceDefinition($3, true)); }
  | T_INTERFACE T_IDENTIFIER             { CHECK(A.InterfaceDefinition($2, false)); }
  ;

interfaceinheritancespec
  : ':' inheritance_interfacename inheritancespechelp
  | ':' inheritance_interfacename
  ;

inheritancespechelp
  : ',' inheritance_interfacename
  | inheritancespechelp ',' inheritance_interfacename
  ;

inheritance_interfacename
  : T_IDENTIFIER  { CHECK(A.InheritanceInterfaceName($1)); }
  ;

interfacebody
  : %empty
  | interfacebody param_att_createparam set_IREFPossible_flag attrdecl clear_IREFPossible_flag ';'
      { CHECK(A.AddInstancesToInterface()); }
  | interfacebody operationdecl ';'  { CHECK(A.AddOperationToInterface()); }
  | interfacebody forwardopdecl ';'
  ;

param_att_createparam
  : T_READONLY T_ATTRIBUTE  { A.SetDeclarationKind(DCDParser::eDeclReadOnlyAttribute); }
  | T_ATTRIBUTE             { A.SetDeclarationKind(DCDParser::eDeclAttribute); }
  | T_READONLY T_PARAMETER  { A.SetDeclarationKind(DCDParser::eDeclReadOnlyParameter); }
  | T_PARAMETER             { A.SetDeclarationKind(DCDParser::eDeclParameter); }
  | T_CREATEPARAM           { A.SetDeclarationKind(DCDParser::eDeclCreateParam); }
  ;

set_IREFPossible_flag   : %empty  { A.SetIREFPossible(true); } ;
clear_IREFPossible_flag : %empty  { A.SetIREFPossible(false); } ;

/* ------------------------------------------------------------ operations */

operationheader
  : T_VIRTUAL T_VOID T_IDENTIFIER  { CHECK(A.OperationHeader($3, true)); }
  | T_VOID T_IDENTIFIER            { CHECK(A.OperationHeader($2, false)); }
  ;

operationdecl
  : operationheader '(' T_VOID ')' ifuncblock_operation
  | operationheader '(' operationbody ')' ifuncblock_operation
  ;

forwardopdecl
  : operationheader '(' ')' add_forward_op_decl
  ;

add_forward_op_decl : %empty  { CHECK(A.AddForwardOpDecl()); } ;

operationbody
  : operation_parameter operationbodyhelp
  | operation_parameter
  ;

operationbodyhelp
  : ';' operation_parameter
  | operationbodyhelp ';' operation_parameter
  ;

operation_parameter
  : attrtype set_IREFPossible_flag attrdecl clear_IREFPossible_flag add_opparam_to_operation
  ;

attrtype
  : T_IN     { A.SetDeclarationKind(DCDParser::eDeclInParam); }
  | T_OUT    { A.SetDeclarationKind(DCDParser::eDeclOutParam); }
  | T_INOUT  { A.SetDeclarationKind(DCDParser::eDeclInOutParam); }
  ;

add_opparam_to_operation : %empty  { CHECK(A.AddOpParamToOperation()); } ;

/* ------------------------------------- attribute and parameter declarations */

attrdecl
  : typespec declarator create_attrdecl_instance push_copy_on_stack '=' initializer iblock
      check_initdec_stack set_initialize_flag add_iblock_to_attrdecl delete_iblock_stack
  | typespec declarator create_attrdecl_instance iblock add_iblock_to_attrdecl delete_iblock_stack
  | typespec declarator create_attrdecl_instance attrdeclhelp push_copy_on_stack '=' initializer iblock
      check_initdec_stack set_initialize_flag create_attrdecl_copy add_iblock_to_attrdecl delete_iblock_stack
  | typespec declarator create_attrdecl_instance attrdeclhelp iblock create_attrdecl_copy
      add_iblock_to_attrdecl delete_iblock_stack
  ;

attrdeclhelp
  : ',' declarator
  | attrdeclhelp ',' declarator
  ;

create_attrdecl_instance : %empty  { CHECK(A.CreateAttrDeclInstance()); } ;
create_attrdecl_copy     : %empty  { CHECK(A.CreateAttrDeclCopy()); } ;
add_iblock_to_attrdecl   : %empty  { CHECK(A.AddIBlockToAttrDecl()); } ;

/* ------------------------------------------------- function IDs and text blocks */

ifuncblock_module
  : T_DDP functionid_module iblock set_module_iblock delete_iblock_stack
  ;

ifuncblock_interface
  : T_DDP functionid_interface iblock set_interface_iblock delete_iblock_stack
  ;

ifuncblock_operation
  : T_DDP functionid_operation iblock set_operation_iblock delete_iblock_stack
  ;

functionid_module
  : T_ID '(' T_INT_CONSTANT ')'   { CHECK(A.FunctionID(CDCDActions::eFuncModule, $3)); }
  | T_ID '(' constidentifier ')'  { CHECK(A.FunctionID(CDCDActions::eFuncModule, nullptr)); }
  ;

functionid_interface
  : T_ID '(' T_INT_CONSTANT ')'   { CHECK(A.FunctionID(CDCDActions::eFuncInterface, $3)); }
  | T_ID '(' constidentifier ')'  { CHECK(A.FunctionID(CDCDActions::eFuncInterface, nullptr)); }
  ;

functionid_operation
  : T_ID '(' T_INT_CONSTANT ')'   { CHECK(A.FunctionID(CDCDActions::eFuncOperation, $3)); }
  | T_ID '(' constidentifier ')'  { CHECK(A.FunctionID(CDCDActions::eFuncOperation, nullptr)); }
  ;

set_module_iblock    : %empty  { CHECK(A.SetFuncBlockIBlock(CDCDActions::eFuncModule)); } ;
set_interface_iblock : %empty  { CHECK(A.SetFuncBlockIBlock(CDCDActions::eFuncInterface)); } ;
set_operation_iblock : %empty  { CHECK(A.SetFuncBlockIBlock(CDCDActions::eFuncOperation)); } ;

/* A text block: nothing, or "::" items of one kind. The empty block is made
 * before the token after it; a written one after its first "::", so that
 * "::" can also start a value range in front of it. */
iblock
  : push_iblock_on_stack
  | T_DDP push_iblock_on_stack iblock_dcd43_help iblock_dcd43
  | T_DDP push_iblock_on_stack iblock_dcd42_help iblock_dcd42
  ;

iblock_dcd43
  : %empty
  | iblock_dcd43 T_DDP iblock_dcd43_help
  ;

iblock_dcd43_help
  : text
  | message
  ;

iblock_dcd42
  : %empty
  | iblock_dcd42 T_DDP iblock_dcd42_help
  ;

iblock_dcd42_help
  : _info
  | _error
  | _question
  ;

text      : T_TEXT '(' ditaccess ')'      { CHECK(A.SetTextList(DCDParser::eTextKindText)); } ;
message   : T_MESSAGE '(' ditaccess ')'   { CHECK(A.SetTextList(DCDParser::eTextKindMessage)); } ;
_info     : T_INFO '(' ditaccess ')'      { CHECK(A.SetTextList(DCDParser::eTextKindInfo)); } ;
_error    : T_ERROR '(' ditaccess ')'     { CHECK(A.SetTextList(DCDParser::eTextKindError)); } ;
_question : T_QUESTION '(' ditaccess ')'  { CHECK(A.SetTextList(DCDParser::eTextKindQuestion)); } ;

ditaccess
  : dit dit dit
  | dit dit
  | dit
  ;

dit
  : T_INT_CONSTANT   { CHECK(A.DitLiteral($1)); }
  | constidentifier  { CHECK(A.DitConstant()); }
  ;

push_iblock_on_stack : %empty  { CHECK(A.PushIBlock()); } ;
delete_iblock_stack  : %empty  { CHECK(A.DeleteIBlock()); } ;

/* ------------------------------------------------------------- typedefs */

typedecl
  : typedecl_body typedecl_after_name
  ;

typedecl_body
  : T_TYPEDEF set_typedecl_flag typespec clear_typedecl_flag declarator add_type_name_to_typedecl
  ;

/* A range may follow every name; the text block ends the list. */
typedecl_after_name
  : validity typedecl_more
  | typedecl_more
  ;

typedecl_more
  : iblock add_iblock_to_typedecl delete_iblock_stack
  | ',' declarator create_type_copy typedecl_after_name
  ;

set_typedecl_flag          : %empty  { A.SetTypedef(true); } ;
clear_typedecl_flag        : %empty  { A.SetTypedef(false); } ;
add_type_name_to_typedecl  : %empty  { CHECK(A.AddTypeNameToTypeDecl()); } ;
create_type_copy           : %empty  { CHECK(A.CreateTypeCopy()); } ;
add_iblock_to_typedecl     : %empty  { CHECK(A.AddIBlockToTypeDecl()); } ;

/* ----------------------------------------------- constants and initialisers */

constantdecl
  : T_CONST typespec initdec
  ;

initdec
  : declarator create_const_instance push_copy_on_stack '=' initializer check_initdec_stack set_initialize_flag
  ;

create_const_instance : %empty  { CHECK(A.CreateConstInstance()); } ;
push_copy_on_stack    : %empty  { CHECK(A.PushCopyOnStack()); } ;
check_initdec_stack   : %empty  { CHECK(A.CheckInitDecStack()); } ;
set_initialize_flag   : %empty  { CHECK(A.SetInitializeFlag()); } ;

initializer
  : initializer_nonident
  | constidentifier init_var_with_constident
  ;

/* A brace list whose first entry is a name is a struct or union initialiser
 * when "=" follows the name, else a list starting with a constant. */
initializer_nonident
  : constant
  | structinitializer pop_struct_or_union
  | '{' create_arrays initializer_nonident initializerhelp '}' destroy_array
  | '{' create_arrays initializer_nonident '}' destroy_array
  | '{' list_first_constidentifier init_var_with_constident initializerhelp '}' destroy_array
  | '{' list_first_constidentifier init_var_with_constident '}' destroy_array
  | '{' '}' check_if_seq_or_array destroy_array
  ;

list_first_constidentifier
  : T_IDENTIFIER  { CHECK(A.CreateArrays()); CHECK(A.ConstIdentifier($1)); }
  ;

initializerhelp
  : ',' next_list_element initializer
  | initializerhelp ',' next_list_element initializer
  ;

constant
  : '-' T_INT_CONSTANT push_next_seq_instance    { CHECK(A.Constant($2, CDCDActions::eNegativeInteger)); }
  | T_INT_CONSTANT push_next_seq_instance        { CHECK(A.Constant($1, CDCDActions::eInteger)); }
  | '-' T_FLOAT_CONSTANT push_next_seq_instance  { CHECK(A.Constant($2, CDCDActions::eNegativeFloat)); }
  | T_FLOAT_CONSTANT push_next_seq_instance      { CHECK(A.Constant($1, CDCDActions::eFloat)); }
  | T_CHAR_CONSTANT push_next_seq_instance       { CHECK(A.Constant($1, CDCDActions::eCharacter)); }
  | T_STRING_CONSTANT                            { CHECK(A.Constant($1, CDCDActions::eString)); }
  ;

structinitializer
  : '{' structinitializer_body '}'
  | '{' structinitializer_body structinitializerhelp '}'
  ;

structinitializerhelp
  : ',' structinitializer_body
  | structinitializerhelp ',' structinitializer_body
  ;

structinitializer_body
  : name_of_var_to_init '=' initializer iblock add_iblock_to_struct_union_member delete_iblock_stack
  ;

name_of_var_to_init
  : T_IDENTIFIER  { CHECK(A.NameOfVarToInit($1)); }
  ;

constidentifier
  : T_IDENTIFIER  { CHECK(A.ConstIdentifier($1)); }
  ;

init_var_with_constident          : %empty  { CHECK(A.InitVarWithConstIdent()); } ;
push_next_seq_instance            : %empty  { CHECK(A.PushNextSeqInstance()); } ;
create_arrays                     : %empty  { CHECK(A.CreateArrays()); } ;
next_list_element                 : %empty  { CHECK(A.NextListElement()); } ;
check_if_seq_or_array             : %empty  { CHECK(A.CheckIfSeqOrArray()); } ;
destroy_array                     : %empty  { CHECK(A.DestroyArray()); } ;
add_iblock_to_struct_union_member : %empty  { CHECK(A.AddIBlockToStructUnionMember()); } ;
pop_struct_or_union               : %empty  { CHECK(A.PopStructOrUnion()); } ;

/* ------------------------------------------------------------ data types */

typespec
  : bytetypespec
  | inttypespec
  | chartypespec
  | floattypespec
  | booleantypespec
  | enumspec
  | structspec
  | unionspec
  | sequencespec
  | T_IDENTIFIER  { CHECK(A.TypespecIdentifier($1)); }
  ;

bytetypespec
  : T_OCTET  { CHECK(A.SimpleTypespec(CDCDActions::eOctet)); }
  ;

inttypespec
  : T_UNSIGNED T_SHORT  { CHECK(A.SimpleTypespec(CDCDActions::eUnsignedShort)); }
  | T_UNSIGNED T_LONG   { CHECK(A.SimpleTypespec(CDCDActions::eUnsignedLong)); }
  | T_SHORT             { CHECK(A.SimpleTypespec(CDCDActions::eShort)); }
  | T_LONG              { CHECK(A.SimpleTypespec(CDCDActions::eLong)); }
  ;

floattypespec
  : T_FLOAT   { CHECK(A.SimpleTypespec(CDCDActions::eFloat32)); }
  | T_DOUBLE  { CHECK(A.SimpleTypespec(CDCDActions::eDouble)); }
  ;

chartypespec
  : T_CHAR  { CHECK(A.SimpleTypespec(CDCDActions::eChar)); }
  ;

booleantypespec
  : T_BOOLEAN  { CHECK(A.SimpleTypespec(CDCDActions::eBoolean)); }
  ;

enumspec
  : T_ENUM create_new_enum enum_name '{' enumentry enumspechelp '}'
  | T_ENUM create_new_enum enum_name '{' enumentry '}'
  | T_ENUM create_new_enum '{' enumentry enumspechelp '}'
  | T_ENUM create_new_enum '{' enumentry '}'
  ;

enumspechelp
  : ',' enumentry
  | enumspechelp ',' enumentry
  ;

enumentry
  : T_IDENTIFIER                         { CHECK(A.EnumEntry($1, nullptr, false)); }
  | T_IDENTIFIER '=' T_INT_CONSTANT      { CHECK(A.EnumEntry($1, $3, false)); }
  | T_IDENTIFIER '=' constidentifier     { CHECK(A.EnumEntry($1, nullptr, true)); }
  ;

create_new_enum : %empty  { CHECK(A.CreateNewType(DCDParser::idENUM)); } ;

/* A named enum, struct or union takes its name before its members, so that
 * the messages about its members name it. */
enum_name : T_IDENTIFIER  { CHECK(A.NameTopType($1, DCDParser::idENUM)); } ;

structspec
  : T_STRUCT create_new_struct struct_name '{' structspechelp '}'
  | T_STRUCT create_new_struct '{' structspechelp '}'
  ;

structspechelp
  : struct_member
  | structspechelp struct_member
  ;

struct_member
  : set_nested_flag typespec clear_nested_flag declarator add_decl_to_struct_member struct_member_tail
  ;

struct_member_tail
  : validity iblock add_iblock_to_struct_element delete_iblock_stack ';' add_member_to_struct
  | iblock add_iblock_to_struct_element delete_iblock_stack ';' add_member_to_struct
  ;

create_new_struct            : %empty  { CHECK(A.CreateNewType(DCDParser::idSTRUCT)); } ;
struct_name                  : T_IDENTIFIER  { CHECK(A.NameTopType($1, DCDParser::idSTRUCT)); } ;
set_nested_flag              : %empty  { A.SetNested(true); } ;
clear_nested_flag            : %empty  { A.SetNested(false); } ;
add_decl_to_struct_member    : %empty  { CHECK(A.AddDeclToStructMember()); } ;
add_iblock_to_struct_element : %empty  { CHECK(A.AddIBlockToStructElement()); } ;
add_member_to_struct         : %empty  { CHECK(A.AddMemberToStruct()); } ;

unionspec
  : T_UNION create_new_union union_name T_SWITCH '(' switchtypespec add_switchtypespec_to_union ')'
      '{' unionspechelp '}'
  | T_UNION create_new_union T_SWITCH '(' switchtypespec add_switchtypespec_to_union ')' '{' unionspechelp '}'
  ;

switchtypespec
  : set_switchtypespec_flag inttypespec clear_switchtypespec_flag
  | set_switchtypespec_flag chartypespec clear_switchtypespec_flag
  | set_switchtypespec_flag bytetypespec clear_switchtypespec_flag
  | set_switchtypespec_flag booleantypespec clear_switchtypespec_flag
  | set_switchtypespec_flag enumspec clear_switchtypespec_flag
  | T_IDENTIFIER  { CHECK(A.SwitchTypespecIdentifier($1)); }
  ;

unionspechelp
  : union_member
  | unionspechelp union_member
  ;

union_member
  : caselabel set_nested_flag typespec clear_nested_flag declarator add_declarator_to_union union_member_tail
  ;

union_member_tail
  : validity iblock add_iblock_to_union_element delete_iblock_stack ';' add_member_to_union
  | iblock add_iblock_to_union_element delete_iblock_stack ';' add_member_to_union
  ;

caselabel
  : T_CASE T_INT_CONSTANT ':'   { CHECK(A.CaseLabel($2, CDCDActions::eInteger)); }
  | T_CASE T_CHAR_CONSTANT ':'  { CHECK(A.CaseLabel($2, CDCDActions::eCharacter)); }
  | T_CASE constidentifier ':'  { CHECK(A.CaseLabel(nullptr, CDCDActions::eConstantName)); }
  | T_DEFAULT ':'               { CHECK(A.CaseLabel(nullptr, CDCDActions::eDefaultLabel)); }
  ;

create_new_union            : %empty  { CHECK(A.CreateNewType(DCDParser::idUNION)); } ;
union_name                  : T_IDENTIFIER  { CHECK(A.NameTopType($1, DCDParser::idUNION)); } ;
set_switchtypespec_flag     : %empty  { A.SetSwitchType(true); } ;
clear_switchtypespec_flag   : %empty  { A.SetSwitchType(false); } ;
add_switchtypespec_to_union : %empty  { CHECK(A.AddSwitchTypespecToUnion()); } ;
add_declarator_to_union     : %empty  { CHECK(A.AddDeclaratorToUnion()); } ;
add_iblock_to_union_element : %empty  { CHECK(A.AddIBlockToUnionElement()); } ;
add_member_to_union         : %empty  { CHECK(A.AddMemberToUnion()); } ;

sequencespec
  : T_SEQUENCE create_new_sequence '<' set_nested_flag typespec clear_nested_flag add_typespec_to_seq '>'
  | T_SEQUENCE create_new_sequence '<' set_nested_flag typespec clear_nested_flag add_typespec_to_seq
      ',' T_INT_CONSTANT '>'  { CHECK(A.SequenceMaxLength($9)); }
  | T_SEQUENCE create_new_sequence '<' set_nested_flag typespec clear_nested_flag add_typespec_to_seq
      ',' constidentifier '>'  { CHECK(A.SequenceMaxLength(nullptr)); }
  ;

create_new_sequence : %empty  { CHECK(A.CreateNewType(DCDParser::idSEQUENCE)); } ;
add_typespec_to_seq : %empty  { CHECK(A.AddTypespecToSeq()); } ;

/* ---------------------------------------------------------- declarators */

/* The declarator is made before its indices. */
declarator
  : simpledeclarator index
  | simpledeclarator
  ;

simpledeclarator
  : T_IDENTIFIER  { CHECK(A.CreateDeclarator($1)); }
  ;

index
  : '[' T_INT_CONSTANT ']'         { CHECK(A.Index($2)); }
  | '[' constidentifier ']'        { CHECK(A.Index(nullptr)); }
  | index '[' T_INT_CONSTANT ']'   { CHECK(A.Index($3)); }
  | index '[' constidentifier ']'  { CHECK(A.Index(nullptr)); }
  ;

/* ---------------------------------------------------------- value ranges */

validity
  : val '(' range ')' clear_flag
  ;

val
  : T_DDP T_VAL
  ;

range
  : T_PP
  | set_min valconstant T_PP
  | set_min valconstant T_PP set_max valconstant
  | set_min valconstant T_PP set_max valconstant ',' set_step valconstant
  | T_PP set_max valconstant ',' set_step valconstant
  | T_PP set_max valconstant
  | T_PP ',' set_step valconstant
  | set_min valconstant T_PP ',' set_step valconstant
  ;

valconstant
  : '-' T_INT_CONSTANT    { CHECK(A.ValConstant($2, CDCDActions::eNegativeInteger)); }
  | T_INT_CONSTANT        { CHECK(A.ValConstant($1, CDCDActions::eInteger)); }
  | '-' T_FLOAT_CONSTANT  { CHECK(A.ValConstant($2, CDCDActions::eNegativeFloat)); }
  | T_FLOAT_CONSTANT      { CHECK(A.ValConstant($1, CDCDActions::eFloat)); }
  | T_CHAR_CONSTANT       { CHECK(A.ValConstant($1, CDCDActions::eCharacter)); }
  | constidentifier       { CHECK(A.ValConstant(nullptr, CDCDActions::eConstantName)); }
  ;

set_min    : %empty  { A.SetValiditySelector(DCDParser::eValidityMin); } ;
set_max    : %empty  { A.SetValiditySelector(DCDParser::eValidityMax); } ;
set_step   : %empty  { A.SetValiditySelector(DCDParser::eValidityStep); } ;
clear_flag : %empty  { A.SetValiditySelector(DCDParser::eValidityNone); } ;

%%

#define DCD_SAME_CODE(name) static_assert(static_cast<int>(name) == static_cast<int>(DCDGrammar::name), "token code of " #name)
DCD_SAME_CODE(T_DDP);
DCD_SAME_CODE(T_PP);
DCD_SAME_CODE(T_BOOLEAN);
DCD_SAME_CODE(T_UNSIGNED);
DCD_SAME_CODE(T_QUESTION);
DCD_SAME_CODE(T_INT_CONSTANT);
DCD_SAME_CODE(T_IDENTIFIER);
DCD_SAME_CODE(T_INCLUDEFILE);

int gdidcd_lex(GDIDCD_STYPE* value, DCDGrammar::CDCDParseRun* run) {
  const char* text = nullptr;
  const int token = run->NextToken(&text);
  value->text = text;
  /* The parse ends without a syntax message of its own. */
  return token == DCDGrammar::T_SCANNER_FAILURE ? GDIDCD_UNDEF : token;
}

void gdidcd_error(DCDGrammar::CDCDParseRun* run, const char* message) {
  run->SyntaxError(message);
}

namespace DCDGrammar {

int RunGrammar(CDCDParseRun* run) {
  return gdidcd_parse(run);
}

}  // namespace DCDGrammar
