#pragma once
// The base of every syntax-tree node: the kind numbering, the kind tests and casts, the valid
// flag, double dispatch to a visitor and the release of analysis-bound links. Also the type
// interface shared by model declarations, method declarations, primitive and array types, and
// the shared-pointer aliases used across the language core.
//
// Nodes are made only by the static `create` functions of their classes and handled through
// std::shared_ptr: the casts and `accept` rely on shared_from_this.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mivra/ModelDeclFwd.h"
#include "mivra/Token.h"

namespace Mivra {

// The numbers are exposed to Python (NodeType_Document ... NodeType_Import): they never change.
enum class NodeType : int32_t {
    Document = 0,
    ModelDeclaration = 1,
    VarDeclaration = 2,
    VarAssignment = 3,
    BinaryOp = 4,
    ModelInitializer = 5,
    MethodDeclaration = 6,
    Parameter = 7,
    Array = 8,
    ArrayType = 9,
    Constant = 10,
    Call = 11,
    MemberAccess = 12,
    PrimitiveType = 13,
    Unary = 14,
    Indexing = 15,
    OperatorOverload = 16,
    Annotation = 17,
    Import = 18,
};

class Node;
class Document;
class VarDeclaration;
class VarAssignment;
class MethodDeclaration;
class Parameter;
class Expression;
class Constant;
class BinaryOp;
class ModelInitializer;
class Array;
class ArrayType;
class MemberAccess;
class Call;
class PrimitiveType;
class Type;
class Indexing;
class OperatorOverload;
class Annotation;
class Import;
class Unary;
class NodeVisitor;
// Defined by the analysis; a model declaration only stores its dependency order.
class TopologicalPath;

using NodePtr = std::shared_ptr<Node>;
using DocPtr = std::shared_ptr<Document>;
// ModelDeclPtr comes from mivra/ModelDeclFwd.h, shared with the runtime.
using VarDeclPtr = std::shared_ptr<VarDeclaration>;
using VarAssignPtr = std::shared_ptr<VarAssignment>;
using MethodDeclPtr = std::shared_ptr<MethodDeclaration>;
using ParamPtr = std::shared_ptr<Parameter>;
using ExprPtr = std::shared_ptr<Expression>;
using ConstantPtr = std::shared_ptr<Constant>;
using BinaryOpPtr = std::shared_ptr<BinaryOp>;
using ModelInitPtr = std::shared_ptr<ModelInitializer>;
using ArrayPtr = std::shared_ptr<Array>;
using ArrayTypePtr = std::shared_ptr<ArrayType>;
using MemberAccessPtr = std::shared_ptr<MemberAccess>;
using CallPtr = std::shared_ptr<Call>;
using PrimitiveTypePtr = std::shared_ptr<PrimitiveType>;
using TypePtr = std::shared_ptr<Type>;
using IndexingPtr = std::shared_ptr<Indexing>;
using OpOverloadPtr = std::shared_ptr<OperatorOverload>;
using AnnotationPtr = std::shared_ptr<Annotation>;
using ImportPtr = std::shared_ptr<Import>;
using UnaryPtr = std::shared_ptr<Unary>;
using TopoPathPtr = std::shared_ptr<TopologicalPath>;

class Node {
public:
    explicit Node(NodeType nodeType) : m_nodeType(static_cast<uint8_t>(nodeType)) {}

    // Each concrete class answers the cast to its own kind with itself; every other cast is empty.
    virtual DocPtr asDocument();
    virtual ModelDeclPtr asModelDeclaration();
    virtual VarDeclPtr asVarDeclaration();
    virtual VarAssignPtr asVarAssignment();
    virtual MethodDeclPtr asMethodDeclaration();
    virtual ParamPtr asParameter();
    virtual ConstantPtr asConstant();
    virtual BinaryOpPtr asBinaryOp();
    virtual ModelInitPtr asModelInitializer();
    virtual UnaryPtr asUnary();
    virtual ArrayPtr asArray();
    virtual ArrayTypePtr asArrayType();
    virtual MemberAccessPtr asMemberAccess();
    virtual CallPtr asCall();
    virtual PrimitiveTypePtr asPrimitiveType();
    virtual TypePtr asType();
    virtual IndexingPtr asIndexing();
    virtual OpOverloadPtr asOperatorOverload();
    virtual AnnotationPtr asAnnotation();
    virtual ImportPtr asImport();

    // Calls the visitor's operation for this node's kind only; visitors walk children themselves.
    virtual void accept(NodeVisitor& visitor) = 0;

    // Releases what the analysis bound into this node and passes the call on to owned nodes.
    // Owning links point from children back to parents, so until then the tree holds itself.
    virtual void unbind() {}

    virtual ~Node() = default;

    NodeType getNodeType() const { return static_cast<NodeType>(m_nodeType); }

    bool isDocument() const { return getNodeType() == NodeType::Document; }
    bool isModelDeclaration() const { return getNodeType() == NodeType::ModelDeclaration; }
    bool isVarDeclaration() const { return getNodeType() == NodeType::VarDeclaration; }
    bool isVarAssignment() const { return getNodeType() == NodeType::VarAssignment; }
    bool isBinaryOp() const { return getNodeType() == NodeType::BinaryOp; }
    bool isModelInitializer() const { return getNodeType() == NodeType::ModelInitializer; }
    bool isMethodDeclaration() const { return getNodeType() == NodeType::MethodDeclaration; }
    bool isParameter() const { return getNodeType() == NodeType::Parameter; }
    bool isArray() const { return getNodeType() == NodeType::Array; }
    bool isArrayType() const { return getNodeType() == NodeType::ArrayType; }
    bool isConstant() const { return getNodeType() == NodeType::Constant; }
    bool isCall() const { return getNodeType() == NodeType::Call; }
    bool isMemberAccess() const { return getNodeType() == NodeType::MemberAccess; }
    bool isPrimitiveType() const { return getNodeType() == NodeType::PrimitiveType; }
    bool isUnary() const { return getNodeType() == NodeType::Unary; }
    bool isIndexing() const { return getNodeType() == NodeType::Indexing; }
    bool isOperatorOverload() const { return getNodeType() == NodeType::OperatorOverload; }
    bool isAnnotation() const { return getNodeType() == NodeType::Annotation; }
    bool isImport() const { return getNodeType() == NodeType::Import; }
    // Method declarations implement Type but are not values' types: they answer false.
    bool isType() const {
        return getNodeType() == NodeType::ModelDeclaration || getNodeType() == NodeType::ArrayType ||
               getNodeType() == NodeType::PrimitiveType;
    }

    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }

    // The lexemes joined with "."; an empty list gives an empty text.
    static std::string segmentsAsString(const std::vector<Token>& segments);

protected:
    // Drops a list of child nodes front to back, asking for each child's memory a few children
    // ahead. Children lie apart in memory, each after its own subtree, so a tree's release would
    // otherwise wait on each one's first read in turn.
    template <typename Pointer>
    static void releaseInOrder(std::vector<Pointer>& children) {
        constexpr size_t kAhead = 4;
        const size_t count = children.size();
        for (size_t i = 0; i < count; ++i) {
            if (i + kAhead < count) {
                // The counts lie just before the node; the rest of its first lines after them.
                const char* ahead = reinterpret_cast<const char*>(children[i + kAhead].get());
                __builtin_prefetch(ahead - 16, 1);
                __builtin_prefetch(ahead + 48, 1);
            }
            children[i].reset();
        }
    }

private:
    // One byte: the kinds' numbers are small.
    uint8_t m_nodeType;
    bool m_valid = true;

protected:
    // Room in the node's first word, beside its kind, for small fields of a subclass (see
    // Expression and VarAssignment): a subclass's own members would start at the next word.
    // Copied with the node; a subclass that keeps anything owned here copies it itself.
    uint8_t m_smallFields[2] = {0, 0};
    uint32_t m_smallWord = 0;
};

class Type : public Node {
public:
    explicit Type(NodeType nodeType) : Node(nodeType) {}

    virtual std::string toString() const = 0;
    virtual std::string toKey() const = 0;
    // Whether a value of this type may stand where `other` is expected.
    virtual bool isAssignableTo(const TypePtr& other) const = 0;
};

class NodeVisitor {
public:
    virtual void visitDocument(const DocPtr&) {}
    virtual void visitModelDeclaration(const ModelDeclPtr&) {}
    virtual void visitVarDeclaration(const VarDeclPtr&) {}
    virtual void visitVarAssignment(const VarAssignPtr&) {}
    virtual void visitMethodDeclaration(const MethodDeclPtr&) {}
    virtual void visitConstant(const ConstantPtr&) {}
    virtual void visitCall(const CallPtr&) {}
    virtual void visitMemberAccess(const MemberAccessPtr&) {}
    virtual void visitArray(const ArrayPtr&) {}
    virtual void visitUnary(const UnaryPtr&) {}
    virtual void visitBinaryOp(const BinaryOpPtr&) {}
    virtual void visitPrimitiveType(const PrimitiveTypePtr&) {}
    virtual void visitArrayType(const ArrayTypePtr&) {}
    virtual void visitParameter(const ParamPtr&) {}
    virtual void visitModelInitializer(const ModelInitPtr&) {}
    virtual void visitIndexing(const IndexingPtr&) {}
    virtual void visitOperatorOverload(const OpOverloadPtr&) {}
    virtual void visitAnnotation(const AnnotationPtr&) {}
    virtual void visitImport(const ImportPtr&) {}
    virtual ~NodeVisitor() = default;
};

}  // namespace Mivra
