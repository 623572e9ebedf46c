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
#include "mivra/StoredToken.h"

namespace Mivra {

class Expression : public Node {
public:
    explicit Expression(NodeType nodeType) : Node(nodeType) {}
    Expression(const Expression& other);
    Expression& operator=(const Expression& other);
    ~Expression() override {
        if (rareNumber() != 0) dropRare();
    }

    // Drops the bound type. Inline: every expression of a tree calls it on unbinding.
    void unbind() override { m_type.reset(); }

    // An end never set is an Uninitialized token.
    Token getFirstToken() const { return end(true).get(); }
    void setFirstToken(const Token& token) { setEnd(true, token); }
    Token getLastToken() const { return end(false).get(); }
    void setLastToken(const Token& token) { setEnd(false, token); }
    // The ends as stored, valid while the node lives and the end is not set again.
    const StoredToken& firstStoredToken() const { return end(true); }
    const StoredToken& lastStoredToken() const { return end(false); }
    // For the parser: an end read from the text, or the same end as a node of the same parse.
    void setParsedEnd(bool first, const Token& token, ParseArena& arena);
    void shareEnd(bool first, const StoredToken& token);
    TypePtr getType() const { return m_type; }
    // The bound type without a copy, for a check made on every expression.
    const TypePtr& typeRef() const { return m_type; }
    void setType(TypePtr type) { m_type = std::move(type); }

protected:
    // The one link a kind may bind that most nodes never get (a constant's bound node, an
    // operator's overload); it lives with the ends that do not fit the node, outside the node.
    const NodePtr& rareLink() const;
    void setRareLink(NodePtr node) {
        if (node || rareNumber() != 0) rare().link = std::move(node);
    }

    // Trees hold about one expression per token, so the ends are not copied when they repeat
    // a token the node holds anyway (a literal's token, a unary operator, a member name).
    // Such a token never changes; an end equal to it is answered from it.
    virtual const StoredToken* ownEndToken() const { return nullptr; }
    // Room inside the node for an end that comes from elsewhere (kinds that always get one);
    // without it the end goes to a pair on the heap.
    virtual StoredToken* endRoom(bool first) {
        (void)first;
        return nullptr;
    }
    // For constructors: the end is the node's own token.
    void setEndToOwnToken(bool first) {
        setSource(first, EndSource::Own);
    }

private:
    enum class EndSource : uint8_t { Unset, Own, Room, Heap };

    const StoredToken& end(bool first) const;
    void setEnd(bool first, const Token& token);
    // Where an end that is not the node's own token goes: the room, else the rare part.
    StoredToken& endSlot(bool first);

    // What few nodes need, made when first set. Trees hold about one expression per token, so
    // a node does not point to its part: it keeps the part's number in a table of them, which
    // fits beside the kind in the node's first word.
    struct Rare {
        StoredToken ends[2];  // first, last
        NodePtr link;
    };
    const Rare& rare() const;
    // Makes the part when there is none.
    Rare& rare();
    void dropRare();

    // Where each end is and the rare part's number (0 while there is none) lie in the node's
    // first word (see Node).
    EndSource source(bool first) const {
        return static_cast<EndSource>(m_smallFields[first ? 0 : 1]);
    }
    void setSource(bool first, EndSource source) {
        m_smallFields[first ? 0 : 1] = static_cast<uint8_t>(source);
    }
    uint32_t rareNumber() const { return m_smallWord; }

    TypePtr m_type;
};

// A single literal or identifier.
class Constant : public Expression, public std::enable_shared_from_this<Constant> {
    friend class MemberAccess;

public:
    Constant();
    explicit Constant(const Token& token);
    Constant(const Token& token, ParseArena& arena);
    static ConstantPtr create(const Token& token);

    ConstantPtr asConstant() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getToken() const { return m_token.get(); }
    // The token's kind and lexeme without a copy of the token.
    TokenType getTokenType() const { return m_token.type(); }
    std::string_view getLexeme() const { return m_token.lexeme(); }
    NodePtr getBoundNode() const { return rareLink(); }
    void setBoundNode(NodePtr node) { setRareLink(std::move(node)); }
    // The characters between the quotes of a string or triple-quoted string, unchanged; empty
    // for every other kind of token.
    std::string asString() const;

protected:
    const StoredToken* ownEndToken() const override { return &m_token; }

private:
    StoredToken m_token;
};

class BinaryOp : public Expression, public std::enable_shared_from_this<BinaryOp> {
public:
    BinaryOp();
    BinaryOp(ExprPtr lhs, ExprPtr rhs, const Token& op);
    BinaryOp(ExprPtr lhs, ExprPtr rhs, const Token& op, ParseArena& arena);
    static BinaryOpPtr create(ExprPtr lhs, ExprPtr rhs, const Token& op);

    BinaryOpPtr asBinaryOp() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getOperatorToken() const { return m_op.get(); }
    std::string getOpStr() const { return std::string(m_op.lexeme()); }
    TokenType getOperatorType() const { return m_op.type(); }
    ExprPtr getLhs() const { return m_lhs; }
    ExprPtr getRhs() const { return m_rhs; }
    // Empty for built-in arithmetic.
    OpOverloadPtr getOverloadedOperator() const;
    void setOverloadedOperator(OpOverloadPtr overload);

protected:
    StoredToken* endRoom(bool first) override { return &m_ends[first ? 0 : 1]; }

private:
    StoredToken m_op;
    ExprPtr m_lhs;
    ExprPtr m_rhs;
    StoredToken m_ends[2];
};

// An indented block of member assignments given as a value.
class ModelInitializer : public Expression, public std::enable_shared_from_this<ModelInitializer> {
public:
    ModelInitializer();
    ~ModelInitializer() override;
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
    Unary(const Token& op, ExprPtr operand, ParseArena& arena);
    static UnaryPtr create(const Token& op, ExprPtr operand);

    UnaryPtr asUnary() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getOperatorToken() const { return m_op.get(); }
    std::string getOpStr() const { return std::string(m_op.lexeme()); }
    TokenType getOperatorType() const { return m_op.type(); }
    ExprPtr getOperand() const { return m_operand; }
    void setOperand(ExprPtr operand) { m_operand = std::move(operand); }
    OpOverloadPtr getOverloadedOperator() const;
    void setOverloadedOperator(OpOverloadPtr overload);

protected:
    const StoredToken* ownEndToken() const override { return &m_op; }
    StoredToken* endRoom(bool first) override { return first ? nullptr : &m_lastEnd; }

private:
    StoredToken m_op;
    ExprPtr m_operand;
    StoredToken m_lastEnd;
};

// An array literal [x, y].
class Array : public Expression, public std::enable_shared_from_this<Array> {
public:
    Array();
    ~Array() override;
    Array(std::vector<ExprPtr> elements, const Token& first, const Token& last);
    Array(std::vector<ExprPtr> elements, const Token& first, const Token& last, ParseArena& arena);
    static ArrayPtr create(std::vector<ExprPtr> elements, const Token& first, const Token& last);

    ArrayPtr asArray() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    const std::vector<ExprPtr>& getElements() const { return m_elements; }
    void appendToElements(ExprPtr element) { m_elements.push_back(std::move(element)); }

protected:
    StoredToken* endRoom(bool first) override { return &m_ends[first ? 0 : 1]; }

private:
    std::vector<ExprPtr> m_elements;
    StoredToken m_ends[2];
};

// receiver.member
class MemberAccess : public Expression, public std::enable_shared_from_this<MemberAccess> {
public:
    MemberAccess();
    MemberAccess(ExprPtr receiver, const Token& member);
    MemberAccess(ExprPtr receiver, const Token& member, ParseArena& arena);
    static MemberAccessPtr create(ExprPtr receiver, const Token& member);

    MemberAccessPtr asMemberAccess() override;
    void accept(NodeVisitor& visitor) override;
    void unbind() override;

    Token getMemberToken() const { return m_memberToken.get(); }
    std::string_view getMemberName() const { return m_memberToken.lexeme(); }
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
    const StoredToken* ownEndToken() const override { return &m_memberToken; }
    StoredToken* endRoom(bool first) override { return first ? &m_firstEnd : nullptr; }

private:
    // The identifier at the root of a flat chain (and the number of its names), else null.
    const Constant* flatRoot(size_t* length) const;

    StoredToken m_memberToken;
    NodePtr m_member;
    ExprPtr m_receiver;
    StoredToken m_firstEnd;
};

// receiver(arguments)
class Call : public Expression, public std::enable_shared_from_this<Call> {
public:
    Call();
    ~Call() override;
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
    StoredToken* endRoom(bool first) override { return &m_ends[first ? 0 : 1]; }

private:
    ExprPtr m_receiver;
    MethodDeclPtr m_method;
    std::vector<ExprPtr> m_arguments;
    StoredToken m_ends[2];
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
    StoredToken* endRoom(bool first) override { return &m_ends[first ? 0 : 1]; }

private:
    ExprPtr m_receiver;
    ExprPtr m_index;
    StoredToken m_ends[2];
};

}  // namespace Mivra
