/*
 * Implements primitive and array types: their printed names, their keys and the test whether a
 * value of one type may be assigned to another. An array type holds either a type node or the
 * array literal it describes, and its methods choose between them by asking the element what it
 * is. Assignability recurses through elements until it reaches primitives. Objects must be owned
 * by a shared_ptr, as create() arranges, because the conversions and accept() use
 * shared_from_this().
 */
#include "mivra/Types.h"

#include "mivra/Expressions.h"

namespace Mivra {

// PrimitiveType

PrimitiveType::PrimitiveType(PrimitiveTypeType typeType)
    : Type(NodeType::PrimitiveType), m_typeType(typeType) {}

PrimitiveTypePtr PrimitiveType::create(PrimitiveTypeType typeType) {
    return std::make_shared<PrimitiveType>(typeType);
}

PrimitiveTypePtr PrimitiveType::asPrimitiveType() { return shared_from_this(); }
TypePtr PrimitiveType::asType() { return shared_from_this(); }

void PrimitiveType::accept(NodeVisitor& visitor) { visitor.visitPrimitiveType(shared_from_this()); }

std::string PrimitiveType::toString() const {
    switch (m_typeType) {
        case PrimitiveTypeType::Real: return "Real";
        case PrimitiveTypeType::Int: return "Int";
        case PrimitiveTypeType::Bool: return "Bool";
        case PrimitiveTypeType::String: return "String";
    }
    // Reached only when the stored value is none of the enumerators, for example after a cast from
    // another number.
    return "<Unknown primitive type>";
}

std::string PrimitiveType::toKey() const { return toString(); }

// Int to Real is allowed but Real to Int is not; a null or non-primitive target gives false.
bool PrimitiveType::isAssignableTo(const TypePtr& other) const {
    if (!other || !other->isPrimitiveType()) return false;
    const auto target = static_cast<const PrimitiveType&>(*other).m_typeType;
    return target == m_typeType ||
           (m_typeType == PrimitiveTypeType::Int && target == PrimitiveTypeType::Real);
}

// ArrayType

ArrayType::ArrayType(NodePtr element, bool isEmpty)
    : Type(NodeType::ArrayType), m_element(std::move(element)), m_isEmpty(isEmpty) {}

ArrayTypePtr ArrayType::create(NodePtr element) {
    return std::make_shared<ArrayType>(std::move(element), false);
}

ArrayTypePtr ArrayType::empty() { return std::make_shared<ArrayType>(nullptr, true); }

ArrayTypePtr ArrayType::asArrayType() { return shared_from_this(); }
TypePtr ArrayType::asType() { return shared_from_this(); }

void ArrayType::accept(NodeVisitor& visitor) { visitor.visitArrayType(shared_from_this()); }

// Breaks the ownership cycle with a literal. Afterwards the type counts as anonymous, while
// m_isEmpty keeps its value.
void ArrayType::unbind() { m_element.reset(); }

bool ArrayType::isAnonymousArray() const { return !m_element || m_element->isArray(); }

TypePtr ArrayType::getTypeOfArray() const { return m_element ? m_element->asType() : TypePtr(); }

// Nesting adds one suffix per level: an array of Real arrays prints as "Real[][]", and toKey()
// gives "Real_arr_arr".
std::string ArrayType::toString() const {
    if (m_element && m_element->isType()) {
        return static_cast<const Type&>(*m_element).toString() + "[]";
    }
    return "<anonymous array - no type known>";
}

std::string ArrayType::toKey() const {
    if (m_element && m_element->isType()) {
        return static_cast<const Type&>(*m_element).toKey() + "_arr";
    }
    return "anon_array";
}

bool ArrayType::isAssignableTo(const TypePtr& other) const {
    if (!other || !other->isArrayType()) return false;
    const auto& target = static_cast<const ArrayType&>(*other);
    // An empty literal fits any array type, and any array type fits it, so no element is looked
    // at.
    if (m_isEmpty || target.m_isEmpty) return true;
    if (!m_element) return false;
    // The target must name its element type; the type of a non-empty literal cannot serve as one.
    if (!target.m_element || !target.m_element->isType()) return false;
    const TypePtr targetElement = target.m_element->asType();
    if (m_element->isType()) return m_element->asType()->isAssignableTo(targetElement);
    if (m_element->isArray()) {
        // Each element must fit on its own: elements typed Int and Real fit a Real array, but the
        // Real one fails for an Int array. An element that is null or has no type fails too.
        for (const auto& element : static_cast<const Array&>(*m_element).getElements()) {
            TypePtr elementType = element ? element->getType() : TypePtr();
            if (!elementType || !elementType->isAssignableTo(targetElement)) return false;
        }
        return true;
    }
    return false;
}

}  // namespace Mivra
