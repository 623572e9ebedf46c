#pragma once
// Expressions: literals and identifiers, arithmetic, member access, calls, indexing, array
// literals and model initializer blocks. The parser makes them; expression typing binds a type
// into each (and an overload, member or method by kind); `unbind` returns them to the parsed
// state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mivra/Node.h"

namespace Mivra {

class Expression : public Node {
public:
    explicit Expression(NodeType nodeType) : Node(nodeType) {}
    Expression(const Expression& other);
    Expression& operator=(const Expression& other);

    // Drops the bound type.
    void unbind() override;

    // An end never set is an Uninitialized token.
    Token getFirstToken() const { return end(true); }
    void setFirstToken(const Token& token) { setEnd(true, token); }
    Token getLastToken() const { return end(false); }
    void setLastToken(const Token& token) { setEnd(false, token); }
    // The same ends without a copy, valid while the node lives and the end is not set again.
    const Token& firstTokenRef() const { return end(true); }
    const Token& lastTokenRef() const { return end(false); }
    TypePtr getType() const { return m_type; }
    void setType(TypePtr type) { m_type = std::move(type); }

protected:
    // Trees hold about one expression per token, so the ends are not copied when they repeat
    // a token the node holds anyway (a literal's token, a unary operator, a member name).
    // Such a token never changes; an end equal to it is answered from it.
    virtual const Token* ownEndToken() const { return nullptr; }
    // Room inside the node for an end that comes from elsewhere (kinds that always get one);
    // without it the end goes to a pair on the heap.
    virtual const Token* endRoom(bool first) const {
        (void)first;
        return nullptr;
    }
    // For constructors: the end is the node's own token.
    void setEndToOwnToken(bool first) {
        (first ? m_firstSource : m_lastSource) = EndSource::Own;
    }

private:
    enum class EndSource : uint8_t { Unset, Own, Room, Heap };

    const Token& end(bool first) const;
    void setEnd(bool first, const Token& token);

    EndSource m_firstSource = EndSource::Unset;
    EndSource m_lastSource = EndSource::Unset;
    std::unique_ptr<Token[]> m_heapEnds;  // first, last
    TypePtr m_type;
};

// A single literal or identifier.
class Constant : public Expression, public std::enable_shared_from_this<Constant> {
    friend class MemberAccess;

public:
    Constant();
    explicit Constant(const Token& token);
    static ConstantPtr create(const Token& token);

    ConstantPtr asConstant() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getToken() const { return m_token; }
    NodePtr getBoundNode() const { return m_boundNode; }
    void setBoundNode(NodePtr node) { m_boundNode = std::move(node); }
    // The characters between the quotes of a string or triple-quoted string, unchanged; empty
    // for every other kind of token.
    std::string asString() const;

protected:
    const Token* ownEndToken() const override { return &m_token; }

private:
    Token m_token;
    NodePtr m_boundNode;
};

class BinaryOp : public Expression, public std::enable_shared_from_this<BinaryOp> {
public:
    BinaryOp();
    BinaryOp(ExprPtr lhs, ExprPtr rhs, const Token& op);
    static BinaryOpPtr create(ExprPtr lhs, ExprPtr rhs, const Token& op);

    BinaryOpPtr asBinaryOp() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getOperatorToken() const { return m_op; }
    std::string getOpStr() const { return m_op.lexeme; }
    ExprPtr getLhs() const { return m_lhs; }
    ExprPtr getRhs() const { return m_rhs; }
    // Empty for built-in arithmetic.
    OpOverloadPtr getOverloadedOperator() const { return m_overload; }
    void setOverloadedOperator(OpOverloadPtr overload) { m_overload = std::move(overload); }

protected:
    const Token* endRoom(bool first) const override { return &m_ends[first ? 0 : 1]; }

private:
    Token m_op;
    ExprPtr m_lhs;
    ExprPtr m_rhs;
    OpOverloadPtr m_overload;
    Token m_ends[2];
};

// An indented block of member assignments given as a value.
class ModelInitializer : public Expression, public std::enable_shared_from_this<ModelInitializer> {
public:
    ModelInitializer();
    explicit ModelInitializer(std::vector<NodePtr> members);
    static ModelInitPtr create(std::vector<NodePtr> members);

    ModelInitPtr asModelInitializer() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    const std::vector<NodePtr>& getMembers() const { return m_members; }

private:
    std::vector<NodePtr> m_members;
};

class Unary : public Expression, public std::enable_shared_from_this<Unary> {
public:
    Unary();
    Unary(const Token& op, ExprPtr operand);
    static UnaryPtr create(const Token& op, ExprPtr operand);

    UnaryPtr asUnary() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getOperatorToken() const { return m_op; }
    std::string getOpStr() const { return m_op.lexeme; }
    ExprPtr getOperand() const { return m_operand; }
    void setOperand(ExprPtr operand) { m_operand = std::move(operand); }
    OpOverloadPtr getOverloadedOperator() const { return m_overload; }
    void setOverloadedOperator(OpOverloadPtr overload) { m_overload = std::move(overload); }

protected:
    const Token* ownEndToken() const override { return &m_op; }
    const Token* endRoom(bool first) const override { return first ? nullptr : &m_lastEnd; }

private:
    Token m_op;
    ExprPtr m_operand;
    OpOverloadPtr m_overload;
    Token m_lastEnd;
};

// An array literal [x, y].
class Array : public Expression, public std::enable_shared_from_this<Array> {
public:
    Array();
    Array(std::vector<ExprPtr> elements, const Token& first, const Token& last);
    static ArrayPtr create(std::vector<ExprPtr> elements, const Token& first, const Token& last);

    ArrayPtr asArray() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    const std::vector<ExprPtr>& getElements() const { return m_elements; }
    void appendToElements(ExprPtr element) { m_elements.push_back(std::move(element)); }

protected:
    const Token* endRoom(bool first) const override { return &m_ends[first ? 0 : 1]; }

private:
    std::vector<ExprPtr> m_elements;
    Token m_ends[2];
};

// receiver.member
class MemberAccess : public Expression, public std::enable_shared_from_this<MemberAccess> {
public:
    MemberAccess();
    MemberAccess(ExprPtr receiver, const Token& member);
    static MemberAccessPtr create(ExprPtr receiver, const Token& member);

    MemberAccessPtr asMemberAccess() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getMemberToken() const { return m_memberToken; }
    NodePtr getMember() const { return m_member; }
    void setMember(NodePtr member) { m_member = std::move(member); }
    ExprPtr getReceiver() const { return m_receiver; }
    void setReceiver(ExprPtr receiver) { m_receiver = std::move(receiver); }

    // Whether the accessed value lies inside a model declared const.
    bool isConst() const;
    // A chain of names a.b.c rooted at an identifier.
    bool isFlat() const;
    // Appends the chain's names in source order; nothing at all when the chain is not flat.
    void flattenInto(std::vector<std::string>& names) const;
    size_t flatLength() const;
    // The chain's names joined with "." (without the last with the flag set); empty when the
    // chain is not flat.
    std::string toFlatString(bool dropLast) const;

protected:
    const Token* ownEndToken() const override { return &m_memberToken; }
    const Token* endRoom(bool first) const override { return first ? &m_firstEnd : nullptr; }

private:
    // The identifier at the root of a flat chain (and the number of its names), else null.
    const Constant* flatRoot(size_t* length) const;

    Token m_memberToken;
    NodePtr m_member;
    ExprPtr m_receiver;
    Token m_firstEnd;
};

// receiver(arguments)
class Call : public Expression, public std::enable_shared_from_this<Call> {
public:
    Call();
    Call(ExprPtr receiver, std::vector<ExprPtr> arguments);
    static CallPtr create(ExprPtr receiver, std::vector<ExprPtr> arguments);

    CallPtr asCall() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    ExprPtr getReceiver() const { return m_receiver; }
    void setReceiver(ExprPtr receiver) { m_receiver = std::move(receiver); }
    MethodDeclPtr getMethod() const { return m_method; }
    void setMethod(MethodDeclPtr method) { m_method = std::move(method); }
    const std::vector<ExprPtr>& getArguments() const { return m_arguments; }
    void appendToArguments(ExprPtr argument) { m_arguments.push_back(std::move(argument)); }

protected:
    const Token* endRoom(bool first) const override { return &m_ends[first ? 0 : 1]; }

private:
    ExprPtr m_receiver;
    MethodDeclPtr m_method;
    std::vector<ExprPtr> m_arguments;
    Token m_ends[2];
};

// receiver[index]
class Indexing : public Expression, public std::enable_shared_from_this<Indexing> {
public:
    Indexing();
    Indexing(ExprPtr&& receiver, ExprPtr&& index);
    static IndexingPtr create(ExprPtr receiver, ExprPtr index);

    IndexingPtr asIndexing() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    ExprPtr getReceiver() const { return m_receiver; }
    ExprPtr getIndex() const { return m_index; }

protected:
    const Token* endRoom(bool first) const override { return &m_ends[first ? 0 : 1]; }

private:
    ExprPtr m_receiver;
    ExprPtr m_index;
    Token m_ends[2];
};

}  // namespace Mivra
