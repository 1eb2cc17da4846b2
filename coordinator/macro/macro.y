/* Grammar of the macro language. Each rule's action hands the rule number,
 * the kinds of its right-hand values and the values themselves to the
 * current parser manager (MacroReduce); a refused reduction ends the parse
 * as failed. Rules that only pass a value on do so without the manager.
 * The rules are written in the order of their numbers: the number in each
 * comment is the parser's own rule number (the accepting rule is 1). */

%code requires {
#include "MacroSemantic.h"
}

%code {
#include "MacroParseRun.h"

/* The stack starts with room for 200 states and doubles up to 10000; it
 * lives on the parser's own frame, so a scanner failure that unwinds the
 * parse leaves nothing behind. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYSTACK_USE_ALLOCA 1

#define MACRO_REDUCE(rule, shape, rhs, result) (MacroReduce(yyn, (shape), (rhs), &(result)))

static int gdimacro_lex(TMacroSemantic* value, void* scanner) {
  return MacroScan(value, scanner);
}

static void gdimacro_error(void*, const char* message) {
  MacroSyntaxError(message);
}
}

%define api.prefix {gdimacro_}
%define api.pure full
%define api.value.type {TMacroSemantic}
%param {void* scanner}

%token T_IDENTIFIER
%token T_LOAD_DRIVER
%token T_DRIVERINSTANCENAME
%token T_DRIVER
%token T_DCDFILE
%token T_DITFILE
%token T_SLEEP
%token T_GDI_INITIATE
%token T_DCDDEF_BEGIN
%token T_DCDDEF_END
%token T_VDINSTANCENAME
%token T_TRANSITION_ID
%token T_JOBID
%token T_BEGIN_SET_PARAMETER
%token T_END_SET_PARAMETER
%token T_NO_SET_PARAMETER
%token T_GDI_CREATEFUNCOBJ
%token T_DEVFUNCINSTANCENAME
%token T_GDI_CREATECOMMOBJ
%token T_GDI_DELETEFFUNCOBJ
%token T_GDI_DELETECOMMOBJ
%token T_GDI_READ
%token T_GDI_WRITE
%token T_GDI_EXECUTE
%token T_OPERATIONNAME
%token T_GDI_CONCLUDE
%token T_GDI_ABORT
%token T_US
%token T_S
%token T_L
%token T_UL
%token T_F
%token T_D
%token T_C
%token T_O
%token T_B
%token T_E
%token T_ST
%token T_U
%token T_SQ
%token T_VD
%token T_PARAMETER_BEGIN
%token T_PARAMETER_END
%token T_NO_PARAMETER
%token T_FO
%token T_OP
%token T_INPUTPARAMETER_BEGIN
%token T_INPUTPARAMETER_END
%token T_NO_INPUTPARAMETER
%token T_OUTPUTPARAMETER_BEGIN
%token T_OUTPUTPARAMETER_END
%token T_NO_OUTPUTPARAMETER
%token T_COP
%token T_COA
%token T_LANGUAGE
%token T_DCDVERSION
%token T_GDIVERSION
%token T_GDI_IDENTIFY
%token T_GDI_STATUS
%token T_DEZVALUE
%token T_UDEZVALUE
%token T_FILENAME
%token T_LANGUAGEID
%token T_VERSION
%token T_GLOBALDCDDEF_BEGIN
%token T_GLOBALDCDDEF_END
%token T_CREATEOPERATION
%token T_COMOBJINSTANCENAME
%token T_OPERATIONINSTANCENAME
%token T_COARO
%token T_UNLOAD_DRIVER
%token T_AUTOTRANSITION_OFF
%token T_AUTOTRANSITION_ON
%token T_TERMINATE_PREPARATION
%token T_STRINGVALUE
%token T_BLOB_BEGIN
%token T_BLOB_END
%token T_HEXVALUE
%token T_ARRAYIDX
%token T_FLOATVALUE
%token T_CHARVALUE

%start MACRO

%%

/* 2 */ MACRO: %empty
    { if (!MACRO_REDUCE(2, "", nullptr, $$)) YYABORT; }
  ;
/* 3 */ MACRO: MACROITEM
    { if (!MACRO_REDUCE(3, "o", &$1, $$)) YYABORT; }
  ;
/* 4 */ MACROITEM: MACROITEM MacroCalls
    { if (!MACRO_REDUCE(4, "oo", &$1, $$)) YYABORT; }
  ;
/* 5 */ MACROITEM: MacroCalls
    { if (!MACRO_REDUCE(5, "o", &$1, $$)) YYABORT; }
  ;
/* 6 */ MacroCalls: GDIINITIATE
    { if (!MACRO_REDUCE(6, "o", &$1, $$)) YYABORT; }
  ;
/* 7 */ MacroCalls: GDICREATEFUNCOBJ
    { if (!MACRO_REDUCE(7, "o", &$1, $$)) YYABORT; }
  ;
/* 8 */ MacroCalls: GDICREATECOMMOBJ
    { if (!MACRO_REDUCE(8, "o", &$1, $$)) YYABORT; }
  ;
/* 9 */ MacroCalls: LOADDRIVER
    { if (!MACRO_REDUCE(9, "o", &$1, $$)) YYABORT; }
  ;
/* 10 */ MacroCalls: SLEEP
    { if (!MACRO_REDUCE(10, "o", &$1, $$)) YYABORT; }
  ;
/* 11 */ MacroCalls: GDIDELETEFFUNCOBJ
    { if (!MACRO_REDUCE(11, "o", &$1, $$)) YYABORT; }
  ;
/* 12 */ MacroCalls: GDIDELETECOMMOBJ
    { if (!MACRO_REDUCE(12, "o", &$1, $$)) YYABORT; }
  ;
/* 13 */ MacroCalls: GDIREAD
    { if (!MACRO_REDUCE(13, "o", &$1, $$)) YYABORT; }
  ;
/* 14 */ MacroCalls: GDIWRITE
    { if (!MACRO_REDUCE(14, "o", &$1, $$)) YYABORT; }
  ;
/* 15 */ MacroCalls: GDIEXECUTE
    { if (!MACRO_REDUCE(15, "o", &$1, $$)) YYABORT; }
  ;
/* 16 */ MacroCalls: GDICONCLUDE
    { if (!MACRO_REDUCE(16, "o", &$1, $$)) YYABORT; }
  ;
/* 17 */ MacroCalls: GDIABORT
    { if (!MACRO_REDUCE(17, "o", &$1, $$)) YYABORT; }
  ;
/* 18 */ MacroCalls: GDIIDENTIFY
    { if (!MACRO_REDUCE(18, "o", &$1, $$)) YYABORT; }
  ;
/* 19 */ MacroCalls: GDISTATUS
    { if (!MACRO_REDUCE(19, "o", &$1, $$)) YYABORT; }
  ;
/* 20 */ MacroCalls: CREATEOPERATION
    { if (!MACRO_REDUCE(20, "o", &$1, $$)) YYABORT; }
  ;
/* 21 */ MacroCalls: UNLOADDRIVER
    { if (!MACRO_REDUCE(21, "o", &$1, $$)) YYABORT; }
  ;
/* 22 */ MacroCalls: AUTOTRANSITION_OFF
    { if (!MACRO_REDUCE(22, "o", &$1, $$)) YYABORT; }
  ;
/* 23 */ MacroCalls: AUTOTRANSITION_ON
    { if (!MACRO_REDUCE(23, "o", &$1, $$)) YYABORT; }
  ;
/* 24 */ MacroCalls: TERMINATEPREPARATION
    { if (!MACRO_REDUCE(24, "o", &$1, $$)) YYABORT; }
  ;
/* 25 */ MacroCalls: BLOB
    { if (!MACRO_REDUCE(25, "o", &$1, $$)) YYABORT; }
  ;
/* 26 */ BLOB: T_BLOB_BEGIN T_STRINGVALUE T_BLOB_END
    { if (!MACRO_REDUCE(26, "ttt", &$1, $$)) YYABORT; }
  ;
/* 27 */ DataTypeSpec: booleanDataTypeSpec
    { $$ = $1; }
  ;
/* 28 */ DataTypeSpec: charDataTypeSpec
    { $$ = $1; }
  ;
/* 29 */ DataTypeSpec: ulongDataTypeSpec
    { $$ = $1; }
  ;
/* 30 */ DataTypeSpec: longDataTypeSpec
    { $$ = $1; }
  ;
/* 31 */ DataTypeSpec: ushortDataTypeSpec
    { $$ = $1; }
  ;
/* 32 */ DataTypeSpec: shortDataTypeSpec
    { $$ = $1; }
  ;
/* 33 */ DataTypeSpec: floatDataTypeSpec
    { $$ = $1; }
  ;
/* 34 */ DataTypeSpec: doubleDataTypeSpec
    { $$ = $1; }
  ;
/* 35 */ DataTypeSpec: unionDataTypeSpec
    { $$ = $1; }
  ;
/* 36 */ DataTypeSpec: structureDataTypeSpec
    { $$ = $1; }
  ;
/* 37 */ DataTypeSpec: sequenceDataTypeSpec
    { $$ = $1; }
  ;
/* 38 */ DataTypeSpec: enumerationDataTypeSpec
    { $$ = $1; }
  ;
/* 39 */ DataTypeSpec: DataTypeName
    { $$ = $1; }
  ;
/* 40 */ booleanDataTypeSpec: T_B T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(40, "ttt", &$1, $$)) YYABORT; }
  ;
/* 41 */ booleanDataTypeSpec: T_B T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(41, "ttut", &$1, $$)) YYABORT; }
  ;
/* 42 */ charDataTypeSpec: T_C T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(42, "ttt", &$1, $$)) YYABORT; }
  ;
/* 43 */ charDataTypeSpec: T_C T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(43, "ttut", &$1, $$)) YYABORT; }
  ;
/* 44 */ charDataTypeSpec: T_O T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(44, "ttt", &$1, $$)) YYABORT; }
  ;
/* 45 */ charDataTypeSpec: T_O T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(45, "ttut", &$1, $$)) YYABORT; }
  ;
/* 46 */ ulongDataTypeSpec: T_UL T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(46, "ttt", &$1, $$)) YYABORT; }
  ;
/* 47 */ ulongDataTypeSpec: T_UL T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(47, "ttut", &$1, $$)) YYABORT; }
  ;
/* 48 */ longDataTypeSpec: T_L T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(48, "ttt", &$1, $$)) YYABORT; }
  ;
/* 49 */ longDataTypeSpec: T_L T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(49, "ttut", &$1, $$)) YYABORT; }
  ;
/* 50 */ ushortDataTypeSpec: T_US T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(50, "ttt", &$1, $$)) YYABORT; }
  ;
/* 51 */ ushortDataTypeSpec: T_US T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(51, "ttut", &$1, $$)) YYABORT; }
  ;
/* 52 */ shortDataTypeSpec: T_S T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(52, "ttt", &$1, $$)) YYABORT; }
  ;
/* 53 */ shortDataTypeSpec: T_S T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(53, "ttut", &$1, $$)) YYABORT; }
  ;
/* 54 */ floatDataTypeSpec: T_F T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(54, "ttt", &$1, $$)) YYABORT; }
  ;
/* 55 */ floatDataTypeSpec: T_F T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(55, "ttut", &$1, $$)) YYABORT; }
  ;
/* 56 */ doubleDataTypeSpec: T_D T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(56, "ttt", &$1, $$)) YYABORT; }
  ;
/* 57 */ doubleDataTypeSpec: T_D T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(57, "ttut", &$1, $$)) YYABORT; }
  ;
/* 58 */ unionDataTypeSpec: T_U '(' SwitchTypeSpec ')' '{' UnionMemberSpec '}' T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(58, "ttottottt", &$1, $$)) YYABORT; }
  ;
/* 59 */ unionDataTypeSpec: T_U '(' SwitchTypeSpec ')' '{' UnionMemberSpec '}' T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(59, "ttottottut", &$1, $$)) YYABORT; }
  ;
/* 60 */ unionDataTypeSpec: T_U '(' SwitchTypeSpec ')' '{' UnionMemberSpec DataTypeSpec '}' T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(60, "ttottoottt", &$1, $$)) YYABORT; }
  ;
/* 61 */ unionDataTypeSpec: T_U '(' SwitchTypeSpec ')' '{' UnionMemberSpec DataTypeSpec '}' T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(61, "ttottoottut", &$1, $$)) YYABORT; }
  ;
/* 62 */ unionDataTypeSpec: T_U '(' SwitchTypeSpec ')' '{' DataTypeSpec '}' T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(62, "ttottottt", &$1, $$)) YYABORT; }
  ;
/* 63 */ unionDataTypeSpec: T_U '(' SwitchTypeSpec ')' '{' DataTypeSpec '}' T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(63, "ttottottut", &$1, $$)) YYABORT; }
  ;
/* 64 */ SwitchTypeSpec: T_B
    { if (!MACRO_REDUCE(64, "t", &$1, $$)) YYABORT; }
  ;
/* 65 */ SwitchTypeSpec: T_C
    { if (!MACRO_REDUCE(65, "t", &$1, $$)) YYABORT; }
  ;
/* 66 */ SwitchTypeSpec: T_O
    { if (!MACRO_REDUCE(66, "t", &$1, $$)) YYABORT; }
  ;
/* 67 */ SwitchTypeSpec: T_UL
    { if (!MACRO_REDUCE(67, "t", &$1, $$)) YYABORT; }
  ;
/* 68 */ SwitchTypeSpec: T_L
    { if (!MACRO_REDUCE(68, "t", &$1, $$)) YYABORT; }
  ;
/* 69 */ SwitchTypeSpec: T_US
    { if (!MACRO_REDUCE(69, "t", &$1, $$)) YYABORT; }
  ;
/* 70 */ SwitchTypeSpec: T_S
    { if (!MACRO_REDUCE(70, "t", &$1, $$)) YYABORT; }
  ;
/* 71 */ SwitchTypeSpec: T_IDENTIFIER
    { if (!MACRO_REDUCE(71, "t", &$1, $$)) YYABORT; }
  ;
/* 72 */ UnionMemberSpec: UnionMemberSpec UnionMemberItem
    { if (!MACRO_REDUCE(72, "oo", &$1, $$)) YYABORT; }
  ;
/* 73 */ UnionMemberSpec: UnionMemberItem
    { $$ = $1; }
  ;
/* 74 */ UnionMemberItem: T_CHARVALUE '=' DataTypeSpec
    { if (!MACRO_REDUCE(74, "tto", &$1, $$)) YYABORT; }
  ;
/* 75 */ UnionMemberItem: T_HEXVALUE '=' DataTypeSpec
    { if (!MACRO_REDUCE(75, "uto", &$1, $$)) YYABORT; }
  ;
/* 76 */ UnionMemberItem: T_DEZVALUE '=' DataTypeSpec
    { if (!MACRO_REDUCE(76, "dto", &$1, $$)) YYABORT; }
  ;
/* 77 */ UnionMemberItem: T_IDENTIFIER '=' DataTypeSpec
    { if (!MACRO_REDUCE(77, "tto", &$1, $$)) YYABORT; }
  ;
/* 78 */ UnionMemberItem: T_UDEZVALUE '=' DataTypeSpec
    { if (!MACRO_REDUCE(78, "uto", &$1, $$)) YYABORT; }
  ;
/* 79 */ structureDataTypeSpec: T_ST '{' StructMemberSpec '}' T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(79, "ttottt", &$1, $$)) YYABORT; }
  ;
/* 80 */ structureDataTypeSpec: T_ST '{' StructMemberSpec '}' T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(80, "ttottut", &$1, $$)) YYABORT; }
  ;
/* 81 */ StructMemberSpec: StructMemberSpec StructMember
    { if (!MACRO_REDUCE(81, "oo", &$1, $$)) YYABORT; }
  ;
/* 82 */ StructMemberSpec: StructMember
    { $$ = $1; }
  ;
/* 83 */ StructMember: DataTypeSpec
    { if (!MACRO_REDUCE(83, "o", &$1, $$)) YYABORT; }
  ;
/* 84 */ sequenceDataTypeSpec: T_SQ T_ARRAYIDX '{' SeqSubType '}' T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(84, "tutottt", &$1, $$)) YYABORT; }
  ;
/* 85 */ sequenceDataTypeSpec: T_SQ T_ARRAYIDX '{' SeqSubType '}' T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(85, "tutottut", &$1, $$)) YYABORT; }
  ;
/* 86 */ SeqSubType: T_B
    { if (!MACRO_REDUCE(86, "t", &$1, $$)) YYABORT; }
  ;
/* 87 */ SeqSubType: T_C
    { if (!MACRO_REDUCE(87, "t", &$1, $$)) YYABORT; }
  ;
/* 88 */ SeqSubType: T_O
    { if (!MACRO_REDUCE(88, "t", &$1, $$)) YYABORT; }
  ;
/* 89 */ SeqSubType: T_UL
    { if (!MACRO_REDUCE(89, "t", &$1, $$)) YYABORT; }
  ;
/* 90 */ SeqSubType: T_L
    { if (!MACRO_REDUCE(90, "t", &$1, $$)) YYABORT; }
  ;
/* 91 */ SeqSubType: T_US
    { if (!MACRO_REDUCE(91, "t", &$1, $$)) YYABORT; }
  ;
/* 92 */ SeqSubType: T_S
    { if (!MACRO_REDUCE(92, "t", &$1, $$)) YYABORT; }
  ;
/* 93 */ SeqSubType: T_F
    { if (!MACRO_REDUCE(93, "t", &$1, $$)) YYABORT; }
  ;
/* 94 */ SeqSubType: T_D
    { if (!MACRO_REDUCE(94, "t", &$1, $$)) YYABORT; }
  ;
/* 95 */ SeqSubType: T_IDENTIFIER
    { if (!MACRO_REDUCE(95, "t", &$1, $$)) YYABORT; }
  ;
/* 96 */ enumerationDataTypeSpec: T_E '{' EnumMemberSpec '}' T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(96, "ttottt", &$1, $$)) YYABORT; }
  ;
/* 97 */ enumerationDataTypeSpec: T_E '{' EnumMemberSpec '}' T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(97, "ttottut", &$1, $$)) YYABORT; }
  ;
/* 98 */ EnumMemberSpec: EnumMemberSpec ',' EnumMember
    { if (!MACRO_REDUCE(98, "oto", &$1, $$)) YYABORT; }
  ;
/* 99 */ EnumMemberSpec: EnumMember
    { $$ = $1; }
  ;
/* 100 */ EnumMember: T_IDENTIFIER '=' T_DEZVALUE
    { if (!MACRO_REDUCE(100, "ttd", &$1, $$)) YYABORT; }
  ;
/* 101 */ EnumMember: T_IDENTIFIER '=' T_UDEZVALUE
    { if (!MACRO_REDUCE(101, "ttu", &$1, $$)) YYABORT; }
  ;
/* 102 */ EnumMember: T_IDENTIFIER '=' T_HEXVALUE
    { if (!MACRO_REDUCE(102, "ttu", &$1, $$)) YYABORT; }
  ;
/* 103 */ DataTypeName: T_IDENTIFIER T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(103, "ttt", &$1, $$)) YYABORT; }
  ;
/* 104 */ DataTypeName: T_IDENTIFIER T_IDENTIFIER T_ARRAYIDX ';'
    { if (!MACRO_REDUCE(104, "ttut", &$1, $$)) YYABORT; }
  ;
/* 105 */ DataTypeDef: '@' DataTypeSpec
    { if (!MACRO_REDUCE(105, "to", &$1, $$)) YYABORT; }
  ;
/* 106 */ DynFODef: DynFODef '@' FuncObjTypeSpec ';'
    { if (!MACRO_REDUCE(106, "otot", &$1, $$)) YYABORT; }
  ;
/* 107 */ DynFODef: '@' FuncObjTypeSpec ';'
    { if (!MACRO_REDUCE(107, "tot", &$1, $$)) YYABORT; }
  ;
/* 108 */ GlobalDataTypeDef: GlobalDataTypeDef DataTypeDef
    { if (!MACRO_REDUCE(108, "oo", &$1, $$)) YYABORT; }
  ;
/* 109 */ GlobalDataTypeDef: DataTypeDef
    { if (!MACRO_REDUCE(109, "o", &$1, $$)) YYABORT; }
  ;
/* 110 */ DynCODef: DynCODef '@' COTypeSpec ';'
    { if (!MACRO_REDUCE(110, "otot", &$1, $$)) YYABORT; }
  ;
/* 111 */ DynCODef: '@' COTypeSpec ';'
    { if (!MACRO_REDUCE(111, "tot", &$1, $$)) YYABORT; }
  ;
/* 112 */ DynOPDef: DynOPDef '@' OPTypeSpec ';'
    { if (!MACRO_REDUCE(112, "otot", &$1, $$)) YYABORT; }
  ;
/* 113 */ DynOPDef: '@' OPTypeSpec ';'
    { if (!MACRO_REDUCE(113, "tot", &$1, $$)) YYABORT; }
  ;
/* 114 */ GlobDefinitions: GlobalDataTypeDef DynFODef DynCODef DynOPDef
    { if (!MACRO_REDUCE(114, "oooo", &$1, $$)) YYABORT; }
  ;
/* 115 */ GlobDefinitions: GlobalDataTypeDef DynFODef DynOPDef DynCODef
    { if (!MACRO_REDUCE(115, "oooo", &$1, $$)) YYABORT; }
  ;
/* 116 */ GlobDefinitions: GlobalDataTypeDef DynFODef DynOPDef
    { if (!MACRO_REDUCE(116, "ooo", &$1, $$)) YYABORT; }
  ;
/* 117 */ GlobDefinitions: GlobalDataTypeDef DynFODef DynCODef
    { if (!MACRO_REDUCE(117, "ooo", &$1, $$)) YYABORT; }
  ;
/* 118 */ GlobDefinitions: GlobalDataTypeDef DynFODef
    { if (!MACRO_REDUCE(118, "oo", &$1, $$)) YYABORT; }
  ;
/* 119 */ GlobDefinitions: GlobalDataTypeDef
    { $$ = $1; }
  ;
/* 120 */ GlobDefinitions: DynFODef
    { $$ = $1; }
  ;
/* 121 */ GlobalDefBlock: T_GLOBALDCDDEF_BEGIN GlobDefinitions T_GLOBALDCDDEF_END
    { $$ = $2; }
  ;
/* 122 */ LocalDynFODef: '@' FuncObjTypeSpec ';'
    { if (!MACRO_REDUCE(122, "tot", &$1, $$)) YYABORT; }
  ;
/* 123 */ LocalDataTypeDef: LocalDataTypeDef DataTypeDef
    { if (!MACRO_REDUCE(123, "oo", &$1, $$)) YYABORT; }
  ;
/* 124 */ LocalDataTypeDef: DataTypeDef
    { if (!MACRO_REDUCE(124, "o", &$1, $$)) YYABORT; }
  ;
/* 125 */ LocalDataTypeDef: LocalDynFODef
    { if (!MACRO_REDUCE(125, "o", &$1, $$)) YYABORT; }
  ;
/* 126 */ LocalDataTypeDef: LocalDataTypeDef LocalDynFODef
    { if (!MACRO_REDUCE(126, "oo", &$1, $$)) YYABORT; }
  ;
/* 127 */ ParameterSpec: LocalDataTypeDef DataTypeSpec
    { if (!MACRO_REDUCE(127, "oo", &$1, $$)) YYABORT; }
  ;
/* 128 */ ParameterSpec: DataTypeSpec
    { $$ = $1; }
  ;
/* 129 */ VDObjTypeSpec: T_VD T_IDENTIFIER '(' T_UDEZVALUE ')' T_PARAMETER_BEGIN ParameterSpec T_PARAMETER_END
    { if (!MACRO_REDUCE(129, "tttuttot", &$1, $$)) YYABORT; }
  ;
/* 130 */ VDObjTypeSpec: T_VD T_IDENTIFIER '(' T_UDEZVALUE ')' T_NO_PARAMETER
    { if (!MACRO_REDUCE(130, "tttutt", &$1, $$)) YYABORT; }
  ;
/* 131 */ GDIINITIATE: T_GDI_INITIATE SelectDriver ';' T_DCDDEF_BEGIN VDObjTypeSpec T_DCDDEF_END T_VDINSTANCENAME T_IDENTIFIER ';' T_TRANSITION_ID T_UDEZVALUE ';' T_JOBID T_UDEZVALUE ';' T_BEGIN_SET_PARAMETER SetParameter T_END_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(131, "tottotttttuttuttott", &$1, $$)) YYABORT; }
  ;
/* 132 */ GDIINITIATE: T_GDI_INITIATE SelectDriver ';' T_DCDDEF_BEGIN VDObjTypeSpec T_DCDDEF_END T_VDINSTANCENAME T_IDENTIFIER ';' T_TRANSITION_ID T_UDEZVALUE ';' T_JOBID T_UDEZVALUE ';' T_NO_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(132, "tottotttttuttuttt", &$1, $$)) YYABORT; }
  ;
/* 133 */ AUTOTRANSITION_OFF: T_AUTOTRANSITION_OFF SelectDriver ';'
    { if (!MACRO_REDUCE(133, "tot", &$1, $$)) YYABORT; }
  ;
/* 134 */ AUTOTRANSITION_ON: T_AUTOTRANSITION_ON SelectDriver ';'
    { if (!MACRO_REDUCE(134, "tot", &$1, $$)) YYABORT; }
  ;
/* 135 */ SelectDriver: T_DRIVERINSTANCENAME T_IDENTIFIER
    { if (!MACRO_REDUCE(135, "tt", &$1, $$)) YYABORT; }
  ;
/* 136 */ ParameterName: T_IDENTIFIER
    { if (!MACRO_REDUCE(136, "t", &$1, $$)) YYABORT; }
  ;
/* 137 */ ParameterName: T_IDENTIFIER T_ARRAYIDX
    { if (!MACRO_REDUCE(137, "tu", &$1, $$)) YYABORT; }
  ;
/* 138 */ ParameterName: ParameterName '.' T_IDENTIFIER
    { if (!MACRO_REDUCE(138, "ott", &$1, $$)) YYABORT; }
  ;
/* 139 */ ParameterName: ParameterName '.' T_IDENTIFIER T_ARRAYIDX
    { if (!MACRO_REDUCE(139, "ottu", &$1, $$)) YYABORT; }
  ;
/* 140 */ SetParameter: SetParameter ParameterName '=' T_HEXVALUE ';'
    { if (!MACRO_REDUCE(140, "ootut", &$1, $$)) YYABORT; }
  ;
/* 141 */ SetParameter: SetParameter ParameterName '=' T_DEZVALUE ';'
    { if (!MACRO_REDUCE(141, "ootdt", &$1, $$)) YYABORT; }
  ;
/* 142 */ SetParameter: SetParameter ParameterName '=' T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(142, "ootut", &$1, $$)) YYABORT; }
  ;
/* 143 */ SetParameter: SetParameter ParameterName '=' T_FLOATVALUE ';'
    { if (!MACRO_REDUCE(143, "ootft", &$1, $$)) YYABORT; }
  ;
/* 144 */ SetParameter: SetParameter ParameterName '=' T_CHARVALUE ';'
    { if (!MACRO_REDUCE(144, "oottt", &$1, $$)) YYABORT; }
  ;
/* 145 */ SetParameter: SetParameter ParameterName '=' T_STRINGVALUE ';'
    { if (!MACRO_REDUCE(145, "oottt", &$1, $$)) YYABORT; }
  ;
/* 146 */ SetParameter: ParameterName '=' T_HEXVALUE ';'
    { if (!MACRO_REDUCE(146, "otut", &$1, $$)) YYABORT; }
  ;
/* 147 */ SetParameter: ParameterName '=' T_DEZVALUE ';'
    { if (!MACRO_REDUCE(147, "otdt", &$1, $$)) YYABORT; }
  ;
/* 148 */ SetParameter: ParameterName '=' T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(148, "otut", &$1, $$)) YYABORT; }
  ;
/* 149 */ SetParameter: ParameterName '=' T_FLOATVALUE ';'
    { if (!MACRO_REDUCE(149, "otft", &$1, $$)) YYABORT; }
  ;
/* 150 */ SetParameter: ParameterName '=' T_CHARVALUE ';'
    { if (!MACRO_REDUCE(150, "ottt", &$1, $$)) YYABORT; }
  ;
/* 151 */ SetParameter: ParameterName '=' T_STRINGVALUE ';'
    { if (!MACRO_REDUCE(151, "ottt", &$1, $$)) YYABORT; }
  ;
/* 152 */ FuncObjTypeSpec: T_FO T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ')' T_PARAMETER_BEGIN ParameterSpec T_PARAMETER_END
    { if (!MACRO_REDUCE(152, "tttututtot", &$1, $$)) YYABORT; }
  ;
/* 153 */ FuncObjTypeSpec: T_FO T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ')' T_NO_PARAMETER
    { if (!MACRO_REDUCE(153, "tttututt", &$1, $$)) YYABORT; }
  ;
/* 154 */ OPTypeSpec: T_OP T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_INPUTPARAMETER_BEGIN ParameterSpec T_INPUTPARAMETER_END T_OUTPUTPARAMETER_BEGIN ParameterSpec T_OUTPUTPARAMETER_END
    { if (!MACRO_REDUCE(154, "tttutututtottot", &$1, $$)) YYABORT; }
  ;
/* 155 */ OPTypeSpec: T_OP T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_NO_INPUTPARAMETER T_OUTPUTPARAMETER_BEGIN ParameterSpec T_OUTPUTPARAMETER_END
    { if (!MACRO_REDUCE(155, "tttutututttot", &$1, $$)) YYABORT; }
  ;
/* 156 */ OPTypeSpec: T_OP T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_INPUTPARAMETER_BEGIN ParameterSpec T_INPUTPARAMETER_END T_NO_OUTPUTPARAMETER
    { if (!MACRO_REDUCE(156, "tttutututtott", &$1, $$)) YYABORT; }
  ;
/* 157 */ OPTypeSpec: T_OP T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_NO_INPUTPARAMETER T_NO_OUTPUTPARAMETER
    { if (!MACRO_REDUCE(157, "tttutututtt", &$1, $$)) YYABORT; }
  ;
/* 158 */ GDICREATEFUNCOBJ: T_GDI_CREATEFUNCOBJ SelectDriverByVD ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_DCDDEF_BEGIN FuncObjTypeSpec T_DCDDEF_END T_BEGIN_SET_PARAMETER SetParameter T_END_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(158, "totttttuttottott", &$1, $$)) YYABORT; }
  ;
/* 159 */ GDICREATEFUNCOBJ: T_GDI_CREATEFUNCOBJ SelectDriverByVD ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_DCDDEF_BEGIN FuncObjTypeSpec T_DCDDEF_END T_NO_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(159, "totttttuttottt", &$1, $$)) YYABORT; }
  ;
/* 160 */ SelectDriverByVD: T_VDINSTANCENAME T_IDENTIFIER
    { if (!MACRO_REDUCE(160, "tt", &$1, $$)) YYABORT; }
  ;
/* 161 */ COTypeSpec: T_COP T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_PARAMETER_BEGIN ParameterSpec T_PARAMETER_END
    { if (!MACRO_REDUCE(161, "tttutututtot", &$1, $$)) YYABORT; }
  ;
/* 162 */ COTypeSpec: T_COA T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_PARAMETER_BEGIN ParameterSpec T_PARAMETER_END
    { if (!MACRO_REDUCE(162, "tttutututtot", &$1, $$)) YYABORT; }
  ;
/* 163 */ COTypeSpec: T_COARO T_IDENTIFIER '(' T_UDEZVALUE ';' T_UDEZVALUE ';' T_UDEZVALUE ')' T_PARAMETER_BEGIN ParameterSpec T_PARAMETER_END
    { if (!MACRO_REDUCE(163, "tttutututtot", &$1, $$)) YYABORT; }
  ;
/* 164 */ GDICREATECOMMOBJ: T_GDI_CREATECOMMOBJ SelectDriverByVD ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_COMOBJINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_DCDDEF_BEGIN COTypeSpec T_DCDDEF_END ';'
    { if (!MACRO_REDUCE(164, "tottttttttuttott", &$1, $$)) YYABORT; }
  ;
/* 165 */ CREATEOPERATION: T_CREATEOPERATION SelectDriverByVD ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_OPERATIONINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_DCDDEF_BEGIN OPTypeSpec T_DCDDEF_END ';'
    { if (!MACRO_REDUCE(165, "tottttttttuttott", &$1, $$)) YYABORT; }
  ;
/* 166 */ LOADDRIVER: T_LOAD_DRIVER CreateANewDriver ';' T_DRIVERINSTANCENAME T_IDENTIFIER ';' T_DCDFILE T_FILENAME ';' T_LANGUAGE T_LANGUAGEID ';' T_DCDVERSION T_VERSION ';' T_GDIVERSION T_VERSION ';' GlobalDefBlock ';'
    { if (!MACRO_REDUCE(166, "tottttttttttttttttot", &$1, $$)) YYABORT; }
  ;
/* 167 */ LOADDRIVER: T_LOAD_DRIVER CreateANewDriver ';' T_DRIVERINSTANCENAME T_IDENTIFIER ';' T_DCDFILE T_FILENAME ';' T_LANGUAGE T_LANGUAGEID ';' T_DCDVERSION T_VERSION ';' T_GDIVERSION T_VERSION ';'
    { if (!MACRO_REDUCE(167, "totttttttttttttttt", &$1, $$)) YYABORT; }
  ;
/* 168 */ LOADDRIVER: T_LOAD_DRIVER CreateANewDriver ';' T_DRIVERINSTANCENAME T_IDENTIFIER ';' T_DITFILE T_FILENAME ';' T_DCDVERSION T_VERSION ';' T_GDIVERSION T_VERSION ';'
    { if (!MACRO_REDUCE(168, "tottttttttttttt", &$1, $$)) YYABORT; }
  ;
/* 169 */ LOADDRIVER: T_LOAD_DRIVER CreateANewDriver ';' T_DRIVERINSTANCENAME T_IDENTIFIER ';' T_DITFILE T_FILENAME ';' T_DCDVERSION T_VERSION ';' T_GDIVERSION T_VERSION ';' GlobalDefBlock ';'
    { if (!MACRO_REDUCE(169, "totttttttttttttot", &$1, $$)) YYABORT; }
  ;
/* 170 */ UNLOADDRIVER: T_UNLOAD_DRIVER T_DRIVERINSTANCENAME T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(170, "tttt", &$1, $$)) YYABORT; }
  ;
/* 171 */ CreateANewDriver: T_DRIVER T_FILENAME
    { if (!MACRO_REDUCE(171, "tt", &$1, $$)) YYABORT; }
  ;
/* 172 */ SLEEP: T_SLEEP T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(172, "tut", &$1, $$)) YYABORT; }
  ;
/* 173 */ GDIDELETEFFUNCOBJ: T_GDI_DELETEFFUNCOBJ T_VDINSTANCENAME T_IDENTIFIER ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(173, "ttttttttut", &$1, $$)) YYABORT; }
  ;
/* 174 */ GDIDELETECOMMOBJ: T_GDI_DELETECOMMOBJ T_VDINSTANCENAME T_IDENTIFIER ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_COMOBJINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(174, "tttttttttttut", &$1, $$)) YYABORT; }
  ;
/* 175 */ GDIREAD: T_GDI_READ T_VDINSTANCENAME T_IDENTIFIER ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_COMOBJINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(175, "tttttttttttut", &$1, $$)) YYABORT; }
  ;
/* 176 */ GDIWRITE: T_GDI_WRITE T_VDINSTANCENAME T_IDENTIFIER ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_COMOBJINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_BEGIN_SET_PARAMETER SetParameter T_END_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(176, "tttttttttttuttott", &$1, $$)) YYABORT; }
  ;
/* 177 */ GDIEXECUTE: T_GDI_EXECUTE T_VDINSTANCENAME T_IDENTIFIER ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_OPERATIONINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_BEGIN_SET_PARAMETER SetParameter T_END_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(177, "tttttttttttuttott", &$1, $$)) YYABORT; }
  ;
/* 178 */ GDIEXECUTE: T_GDI_EXECUTE T_VDINSTANCENAME T_IDENTIFIER ';' T_DEVFUNCINSTANCENAME T_IDENTIFIER ';' T_OPERATIONINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';' T_NO_SET_PARAMETER ';'
    { if (!MACRO_REDUCE(178, "tttttttttttuttt", &$1, $$)) YYABORT; }
  ;
/* 179 */ GDICONCLUDE: T_GDI_CONCLUDE T_VDINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(179, "tttttut", &$1, $$)) YYABORT; }
  ;
/* 180 */ GDIABORT: T_GDI_ABORT T_VDINSTANCENAME T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(180, "tttt", &$1, $$)) YYABORT; }
  ;
/* 181 */ TERMINATEPREPARATION: T_TERMINATE_PREPARATION T_VDINSTANCENAME T_IDENTIFIER ';'
    { if (!MACRO_REDUCE(181, "tttt", &$1, $$)) YYABORT; }
  ;
/* 182 */ GDIIDENTIFY: T_GDI_IDENTIFY T_VDINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(182, "tttttut", &$1, $$)) YYABORT; }
  ;
/* 183 */ GDISTATUS: T_GDI_STATUS T_VDINSTANCENAME T_IDENTIFIER ';' T_JOBID T_UDEZVALUE ';'
    { if (!MACRO_REDUCE(183, "tttttut", &$1, $$)) YYABORT; }
  ;

%%
