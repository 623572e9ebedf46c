#pragma once
// The built-in value types and array types. Neither is written as a node of its own in a model
// file: the analysis makes them from type names and array literals.

#include <string>

#include "mivra/Node.h"

namespace Mivra {

enum class PrimitiveTypeType : int32_t {
    Real = 0,
    Int = 1,
    Bool = 2,
    String = 3,
};

class PrimitiveType : public Type, public std::enable_shared_from_this<PrimitiveType> {
public:
    explicit PrimitiveType(PrimitiveTypeType typeType);
    static PrimitiveTypePtr create(PrimitiveTypeType typeType);

    PrimitiveTypePtr asPrimitiveType() override;
    TypePtr asType() override;
    void accept(NodeVisitor& visitor) override;

    std::string toString() const override;
    std::string toKey() const override;
    // Same kind, or Int where Real is expected; nothing else crosses.
    bool isAssignableTo(const TypePtr& other) const override;

    PrimitiveTypeType getTypeType() const { return m_typeType; }

private:
    PrimitiveTypeType m_typeType;
};

class ArrayType : public Type, public std::enable_shared_from_this<ArrayType> {
public:
    ArrayType(NodePtr element, bool isEmpty);
    // The type of an array named in the source (element is a type node) or of a non-empty
    // array literal (element is the literal itself).
    static ArrayTypePtr create(NodePtr element);
    // The type of an empty array literal.
    static ArrayTypePtr empty();

    ArrayTypePtr asArrayType() override;
    TypePtr asType() override;
    void accept(NodeVisitor& visitor) override;
    // Drops the element; a literal and its type refer to each other until then.
    void unbind() override;

    std::string toString() const override;
    std::string toKey() const override;
    bool isAssignableTo(const TypePtr& other) const override;

    bool isEmpty() const { return m_isEmpty; }
    // No element type of its own: the type of a literal, empty or not.
    bool isAnonymousArray() const;
    TypePtr getTypeOfArray() const;

private:
    NodePtr m_element;
    bool m_isEmpty;
};

}  // namespace Mivra
