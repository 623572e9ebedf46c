/*
 * Gives the kind casts their default answer, an empty pointer, so a node class overrides just the
 * casts it supports and a caller must test the result before use; also builds dotted names from
 * tokens.
 */
#include "mivra/Node.h"

namespace Mivra {

DocPtr Node::asDocument() { return {}; }
ModelDeclPtr Node::asModelDeclaration() { return {}; }
VarDeclPtr Node::asVarDeclaration() { return {}; }
VarAssignPtr Node::asVarAssignment() { return {}; }
MethodDeclPtr Node::asMethodDeclaration() { return {}; }
ParamPtr Node::asParameter() { return {}; }
ConstantPtr Node::asConstant() { return {}; }
BinaryOpPtr Node::asBinaryOp() { return {}; }
ModelInitPtr Node::asModelInitializer() { return {}; }
UnaryPtr Node::asUnary() { return {}; }
ArrayPtr Node::asArray() { return {}; }
ArrayTypePtr Node::asArrayType() { return {}; }
MemberAccessPtr Node::asMemberAccess() { return {}; }
CallPtr Node::asCall() { return {}; }
PrimitiveTypePtr Node::asPrimitiveType() { return {}; }
// isType() goes by the kind number and doesn't call this cast, so overriding it leaves that test
// unchanged.
TypePtr Node::asType() { return {}; }
IndexingPtr Node::asIndexing() { return {}; }
OpOverloadPtr Node::asOperatorOverload() { return {}; }
AnnotationPtr Node::asAnnotation() { return {}; }
ImportPtr Node::asImport() { return {}; }

std::string Node::segmentsAsString(const std::vector<Token>& segments) {
    std::string text;
    for (size_t i = 0; i < segments.size(); ++i) {
        // The dot precedes each segment but the first, so none leads or trails: a, b, c give
        // "a.b.c".
        if (i > 0) text += '.';
        text += segments[i].lexeme;
    }
    return text;
}

}  // namespace Mivra
