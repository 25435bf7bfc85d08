// Every node type a rule names, with the grammars it must exist in:
// X(tag, "node type", grammars). vocabulary.cpp checks each against its
// grammars at start-up and reports the ones they lack.
#pragma once

// One bit for each grammar, so that a table entry can name several at once. This is the Kotlin
// bit, value 1. An entry with K | S has the mask 3 and must exist in both the Kotlin and the Swift
// grammar, not just in one of them. A new grammar needs a bit that no other mask uses.
#define TANDREL_TS_K (1u << 0)
// The Swift bit, value 2. Many entries share it with Kotlin because the two grammars use the same
// node names, such as call_suffix and lambda_literal. An equal name does not mean an equal shape
// below the node, so each language still has rules of its own.
#define TANDREL_TS_S (1u << 1)
// The Ruby bit, value 4. Ruby shares few names with the others; where it does, as with pair or
// optional_parameter, the entry simply carries both masks, here 4 | 24 = 28.
#define TANDREL_TS_R (1u << 2)
// Two bits, 8 and 16, giving 24, because TypeScript and TSX are separate grammars that one set of
// rules serves. An entry with this mask must exist in both. The JSX entries in the table use bit 4
// alone, the TSX one, since the plain TypeScript grammar has no JSX nodes; giving them this mask
// would have them reported as lacking there.
#define TANDREL_TS_T ((1u << 3) | (1u << 4))
// The ERB bit, value 32. Its two entries, template and code, are not shared with another grammar.
#define TANDREL_TS_E (1u << 5)

// A list to be expanded with different macros passed as X, so that whatever is built from it keeps
// the same entries in the same order. Each line but the last must end in a backslash, and notes
// inside must use the block form: lines are joined before comments are removed, so a line comment
// would swallow the rest of the table. The headings only group entries. The mask decides which
// grammars apply, so a Swift node such as computed_property can stand further down. A tag need not
// match its string: kMemberExpressionName stands for "nested_identifier".
#define TANDREL_TS_TAGS(X)                                                         \
  /* shared names */                                                               \
  X(kIdentifier, "identifier", TANDREL_TS_K | TANDREL_TS_S | TANDREL_TS_R | TANDREL_TS_T)                        \
  X(kSimpleIdentifier, "simple_identifier", TANDREL_TS_K | TANDREL_TS_S)           \
  X(kTypeIdentifier, "type_identifier", TANDREL_TS_K | TANDREL_TS_S | TANDREL_TS_T) \
  X(kClassDeclaration, "class_declaration", TANDREL_TS_K | TANDREL_TS_S | TANDREL_TS_T) \
  X(kFunctionDeclaration, "function_declaration", TANDREL_TS_K | TANDREL_TS_S | TANDREL_TS_T) \
  X(kPropertyDeclaration, "property_declaration", TANDREL_TS_K | TANDREL_TS_S)     \
  X(kCallExpression, "call_expression", TANDREL_TS_K | TANDREL_TS_S | TANDREL_TS_T) \
  X(kNavigationExpression, "navigation_expression", TANDREL_TS_K | TANDREL_TS_S)   \
  X(kNavigationSuffix, "navigation_suffix", TANDREL_TS_K | TANDREL_TS_S)           \
  X(kCallSuffix, "call_suffix", TANDREL_TS_K | TANDREL_TS_S)                       \
  X(kValueArguments, "value_arguments", TANDREL_TS_K | TANDREL_TS_S)               \
  X(kValueArgument, "value_argument", TANDREL_TS_K | TANDREL_TS_S)                 \
  X(kLambdaLiteral, "lambda_literal", TANDREL_TS_K | TANDREL_TS_S)                 \
  X(kUserType, "user_type", TANDREL_TS_K | TANDREL_TS_S)                           \
  X(kModifiers, "modifiers", TANDREL_TS_K | TANDREL_TS_S)                          \
  X(kEnumEntry, "enum_entry", TANDREL_TS_K | TANDREL_TS_S)                         \
  X(kClassBody, "class_body", TANDREL_TS_K | TANDREL_TS_S | TANDREL_TS_T)          \
  X(kEnumClassBody, "enum_class_body", TANDREL_TS_K | TANDREL_TS_S)                \
  X(kStatements, "statements", TANDREL_TS_K | TANDREL_TS_S)                        \
  X(kGetter, "getter", TANDREL_TS_K)                                               \
  X(kSetter, "setter", TANDREL_TS_K | TANDREL_TS_R)                                \
  /* Kotlin */                                                                     \
  X(kSourceFile, "source_file", TANDREL_TS_K | TANDREL_TS_S)                       \
  X(kPackageHeader, "package_header", TANDREL_TS_K)                                \
  X(kImportHeader, "import_header", TANDREL_TS_K)                                  \
  X(kImportAlias, "import_alias", TANDREL_TS_K)                                    \
  X(kWildcardImport, "wildcard_import", TANDREL_TS_K)                              \
  X(kObjectDeclaration, "object_declaration", TANDREL_TS_K)                        \
  X(kCompanionObject, "companion_object", TANDREL_TS_K)                            \
  X(kTypeAlias, "type_alias", TANDREL_TS_K)                                        \
  X(kAnonymousInitializer, "anonymous_initializer", TANDREL_TS_K)                  \
  X(kSecondaryConstructor, "secondary_constructor", TANDREL_TS_K)                  \
  X(kPrimaryConstructor, "primary_constructor", TANDREL_TS_K)                      \
  X(kClassParameter, "class_parameter", TANDREL_TS_K)                              \
  X(kFunctionValueParameters, "function_value_parameters", TANDREL_TS_K)           \
  X(kFunctionBody, "function_body", TANDREL_TS_K | TANDREL_TS_S)                   \
  X(kAnnotatedLambda, "annotated_lambda", TANDREL_TS_K)                            \
  X(kAnnotation, "annotation", TANDREL_TS_K)                                       \
  X(kDelegationSpecifier, "delegation_specifier", TANDREL_TS_K)                    \
  X(kConstructorInvocation, "constructor_invocation", TANDREL_TS_K)                \
  X(kVariableDeclaration, "variable_declaration", TANDREL_TS_K | TANDREL_TS_T)     \
  X(kMultiVariableDeclaration, "multi_variable_declaration", TANDREL_TS_K)         \
  X(kLambdaParameters, "lambda_parameters", TANDREL_TS_K)                          \
  X(kParameter, "parameter", TANDREL_TS_K | TANDREL_TS_S)                          \
  X(kFunctionModifier, "function_modifier", TANDREL_TS_K | TANDREL_TS_S)           \
  X(kClassModifier, "class_modifier", TANDREL_TS_K)                                \
  X(kMemberModifier, "member_modifier", TANDREL_TS_K | TANDREL_TS_S)               \
  X(kVisibilityModifier, "visibility_modifier", TANDREL_TS_K | TANDREL_TS_S)       \
  X(kInheritanceModifier, "inheritance_modifier", TANDREL_TS_K | TANDREL_TS_S)     \
  X(kPlatformModifier, "platform_modifier", TANDREL_TS_K)                          \
  X(kPropertyModifier, "property_modifier", TANDREL_TS_K | TANDREL_TS_S)           \
  X(kInterpolatedIdentifier, "interpolated_identifier", TANDREL_TS_K)              \
  X(kStringLiteral, "string_literal", TANDREL_TS_K)                                \
  X(kBindingPatternKind, "binding_pattern_kind", TANDREL_TS_K)                     \
  /* Swift */                                                                      \
  X(kProtocolDeclaration, "protocol_declaration", TANDREL_TS_S)                    \
  X(kProtocolFunctionDeclaration, "protocol_function_declaration", TANDREL_TS_S)   \
  X(kProtocolPropertyDeclaration, "protocol_property_declaration", TANDREL_TS_S)   \
  X(kInitDeclaration, "init_declaration", TANDREL_TS_S)                            \
  X(kDeinitDeclaration, "deinit_declaration", TANDREL_TS_S)                        \
  X(kSubscriptDeclaration, "subscript_declaration", TANDREL_TS_S)                  \
  X(kTypealiasDeclaration, "typealias_declaration", TANDREL_TS_S)                  \
  X(kMacroDeclaration, "macro_declaration", TANDREL_TS_S)                          \
  X(kImportDeclaration, "import_declaration", TANDREL_TS_S)                        \
  X(kProtocolBody, "protocol_body", TANDREL_TS_S)                                  \
  X(kInheritanceSpecifier, "inheritance_specifier", TANDREL_TS_S)                  \
  X(kAttribute, "attribute", TANDREL_TS_S)                                         \
  X(kPattern, "pattern", TANDREL_TS_S | TANDREL_TS_R)                              \
  X(kConstructorExpression, "constructor_expression", TANDREL_TS_S)                \
  X(kPropertyBehaviorModifier, "property_behavior_modifier", TANDREL_TS_S)         \
  /* Ruby */                                                                       \
  X(kProgram, "program", TANDREL_TS_R | TANDREL_TS_T)                              \
  X(kClass, "class", TANDREL_TS_R | TANDREL_TS_T)                                  \
  X(kModule, "module", TANDREL_TS_R)                                               \
  X(kMethod, "method", TANDREL_TS_R)                                               \
  X(kSingletonMethod, "singleton_method", TANDREL_TS_R)                            \
  X(kSingletonClass, "singleton_class", TANDREL_TS_R)                              \
  X(kCall, "call", TANDREL_TS_R)                                                   \
  X(kConstant, "constant", TANDREL_TS_R)                                           \
  X(kScopeResolution, "scope_resolution", TANDREL_TS_R)                            \
  X(kSuperclass, "superclass", TANDREL_TS_R)                                       \
  X(kArgumentList, "argument_list", TANDREL_TS_R)                                  \
  X(kBlock, "block", TANDREL_TS_R)                                                 \
  X(kDoBlock, "do_block", TANDREL_TS_R)                                            \
  X(kAssignment, "assignment", TANDREL_TS_R)                                       \
  X(kString, "string", TANDREL_TS_R | TANDREL_TS_T)                                \
  X(kStringContent, "string_content", TANDREL_TS_R)                                \
  X(kSimpleSymbol, "simple_symbol", TANDREL_TS_R)                                  \
  X(kHashKeySymbol, "hash_key_symbol", TANDREL_TS_R)                               \
  X(kPair, "pair", TANDREL_TS_R | TANDREL_TS_T)                                    \
  X(kMethodParameters, "method_parameters", TANDREL_TS_R)                          \
  X(kInterpolation, "interpolation", TANDREL_TS_R)                                 \
  /* TypeScript and TSX */                                                         \
  X(kAbstractClassDeclaration, "abstract_class_declaration", TANDREL_TS_T)         \
  X(kInterfaceDeclaration, "interface_declaration", TANDREL_TS_T)                  \
  X(kEnumDeclaration, "enum_declaration", TANDREL_TS_T)                            \
  X(kTypeAliasDeclaration, "type_alias_declaration", TANDREL_TS_T)                 \
  X(kGeneratorFunctionDeclaration, "generator_function_declaration", TANDREL_TS_T) \
  X(kFunctionSignature, "function_signature", TANDREL_TS_T)                        \
  X(kMethodDefinition, "method_definition", TANDREL_TS_T)                          \
  X(kMethodSignature, "method_signature", TANDREL_TS_T)                            \
  X(kAbstractMethodSignature, "abstract_method_signature", TANDREL_TS_T)           \
  X(kPublicFieldDefinition, "public_field_definition", TANDREL_TS_T)               \
  X(kPropertySignature, "property_signature", TANDREL_TS_T)                        \
  X(kLexicalDeclaration, "lexical_declaration", TANDREL_TS_T)                      \
  X(kVariableDeclarator, "variable_declarator", TANDREL_TS_T)                      \
  X(kArrowFunction, "arrow_function", TANDREL_TS_T)                                \
  X(kFunctionExpression, "function_expression", TANDREL_TS_T)                      \
  X(kImportStatement, "import_statement", TANDREL_TS_T)                            \
  X(kImportClause, "import_clause", TANDREL_TS_T)                                  \
  X(kNamedImports, "named_imports", TANDREL_TS_T)                                  \
  X(kImportSpecifier, "import_specifier", TANDREL_TS_T)                            \
  X(kNamespaceImport, "namespace_import", TANDREL_TS_T)                            \
  X(kExportStatement, "export_statement", TANDREL_TS_T)                            \
  X(kExportClause, "export_clause", TANDREL_TS_T)                                  \
  X(kExportSpecifier, "export_specifier", TANDREL_TS_T)                            \
  X(kNamespaceExport, "namespace_export", TANDREL_TS_T)                            \
  X(kNewExpression, "new_expression", TANDREL_TS_T)                                \
  X(kMemberExpression, "member_expression", TANDREL_TS_T)                          \
  X(kPropertyIdentifier, "property_identifier", TANDREL_TS_T)                      \
  X(kClassHeritage, "class_heritage", TANDREL_TS_T)                                \
  X(kExtendsClause, "extends_clause", TANDREL_TS_T)                                \
  X(kImplementsClause, "implements_clause", TANDREL_TS_T)                          \
  X(kExtendsTypeClause, "extends_type_clause", TANDREL_TS_T)                       \
  X(kDecorator, "decorator", TANDREL_TS_T)                                         \
  X(kArguments, "arguments", TANDREL_TS_T)                                         \
  X(kFormalParameters, "formal_parameters", TANDREL_TS_T)                          \
  X(kStatementBlock, "statement_block", TANDREL_TS_T)                              \
  X(kTypeAnnotation, "type_annotation", TANDREL_TS_T | TANDREL_TS_S)               \
  X(kGenericType, "generic_type", TANDREL_TS_T)                                    \
  X(kNestedTypeIdentifier, "nested_type_identifier", TANDREL_TS_T)                 \
  X(kInternalModule, "internal_module", TANDREL_TS_T)                              \
  X(kAccessibilityModifier, "accessibility_modifier", TANDREL_TS_T)                \
  X(kStringFragment, "string_fragment", TANDREL_TS_T)                              \
  X(kCallSignature, "call_signature", TANDREL_TS_T)                                \
  X(kJsxOpeningElement, "jsx_opening_element", (1u << 4))                          \
  X(kJsxSelfClosingElement, "jsx_self_closing_element", (1u << 4))                 \
  X(kValueBindingPattern, "value_binding_pattern", TANDREL_TS_S)                  \
  X(kComputedProperty, "computed_property", TANDREL_TS_S)                          \
  X(kLambdaParameter, "lambda_parameter", TANDREL_TS_S)                            \
  X(kSelf, "self", TANDREL_TS_R)                                                   \
  X(kOptionalParameter, "optional_parameter", TANDREL_TS_R | TANDREL_TS_T)         \
  X(kBlockParameters, "block_parameters", TANDREL_TS_R)                            \
  X(kInterfaceBody, "interface_body", TANDREL_TS_T)                                \
  X(kEnumBody, "enum_body", TANDREL_TS_T)                                          \
  X(kTypeArguments, "type_arguments", TANDREL_TS_T | TANDREL_TS_K | TANDREL_TS_S)  \
  X(kRequiredParameter, "required_parameter", TANDREL_TS_T)                        \
  X(kJsxElement, "jsx_element", (1u << 4))                                         \
  X(kMemberExpressionName, "nested_identifier", TANDREL_TS_T)                      \
  /* ERB */                                                                        \
  X(kTemplate, "template", TANDREL_TS_E)                                           \
  X(kCode, "code", TANDREL_TS_E)
