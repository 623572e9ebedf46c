/*
 * Walks a tree recursively and appends its text to one string stream that the private methods
 * share. Member printing indents and ends each line, while expression printing adds neither, so
 * expressions nest freely inside a line. The assignment printer serves both sides, which makes a
 * member line and an entry of an initializer block read alike. Both public entry points that print
 * a tree empty the stream first, so one printer can be used again for another tree. A node kind
 * with no form of its own prints as a numbered placeholder instead of vanishing, so it shows up
 * when strings are compared.
 */
#pragma once
// Test helper: prints a parsed document as compact text, one member per line, so that tests
// compare the shape of a tree as a string.
//
//   model [const] Name [is [external] Base] -- then, indented, @annotations and members
//   Target [is|becomes Type][: value]       -- an assignment
//   fn [static] name(a: T, b: U) [-> R]     -- a method
//   operator * (a: T, b: U) [-> R]          -- an overload
//   import "path" [as A.B]                  -- then, indented, @annotations
//
// Expressions print as prefix forms: (+ a b), (- a), (. receiver name), (call f args...),
// (index a i), [a, b], {x: 1; y is Real: 2}. With spans, every expression node is followed
// by its first and last token positions: (+ 1 2)<1:5-1:9>.

#include <sstream>
#include <string>

#include "mivra/SyntaxTree.h"

namespace MivraTest {

class TreePrinter {
public:
    explicit TreePrinter(bool withSpans = false) : spans_(withSpans) {}

    std::string print(const Mivra::DocPtr& document) {
        // Drops the text of an earlier call; without this a second print would begin with the
        // first result.
        out_.str("");
        for (const auto& member : document->getMembers()) node(member, 0);
        return out_.str();
    }

    // Accepts null, which prints as <null>, and adds no newline, unlike the member lines of print.
    std::string expression(const Mivra::ExprPtr& value) {
        out_.str("");
        expr(value);
        return out_.str();
    }

    static std::string segments(const std::vector<Mivra::Token>& tokens) {
        // Array brackets follow their element type without a dot.
        std::string text;
        for (const auto& token : tokens) {
            // Brackets are recognised by token type, not by lexeme, so an identifier token spelled
            // "[" still gets a dot.
            const bool bracket = token.type == Mivra::TokenType::LeftBracket ||
                                 token.type == Mivra::TokenType::RightBracket;
            // The emptiness test keeps a dot off the front: a, b gives a.b, and Real, [, ] with
            // real bracket tokens gives Real[].
            if (!text.empty() && !bracket) text += ".";
            text += token.lexeme;
        }
        return text;
    }

    static std::string position(const Mivra::Token& token) {
        return std::to_string(token.line) + ":" + std::to_string(token.column);
    }

private:
    void indent(int level) { out_ << std::string(static_cast<size_t>(level) * 2, ' '); }

    void node(const Mivra::NodePtr& member, int level) {
        using Mivra::NodeType;
        // Indenting before the switch puts each kind of member, the placeholder included, at the
        // right depth.
        indent(level);
        switch (member->getNodeType()) {
            case NodeType::ModelDeclaration: {
                auto model = member->asModelDeclaration();
                out_ << "model ";
                if (model->isConst()) out_ << "const ";
                out_ << model->getName();
                // The base comes from the segments as written, not from a bound model, so a tree
                // prints the same before and after binding. `external` is shown only together with
                // a base.
                if (!model->getExtendsSegments().empty()) {
                    out_ << " is ";
                    if (model->isExternal()) out_ << "external ";
                    out_ << segments(model->getExtendsSegments());
                }
                out_ << "\n";
                // Annotations and members sit in separate lists, so annotations print first
                // wherever they stood in the source.
                for (const auto& note : model->getAnnotations()) annotation(note, level + 1);
                for (const auto& inner : model->getMembers()) node(inner, level + 1);
                return;
            }
            case NodeType::VarAssignment:
                assignment(member->asVarAssignment());
                // The newline is added here because assignment is also used inside initializer
                // blocks, which stay on one line.
                out_ << "\n";
                return;
            case NodeType::MethodDeclaration: {
                auto method = member->asMethodDeclaration();
                out_ << "fn ";
                if (method->isStatic()) out_ << "static ";
                out_ << method->getName();
                parameters(method->getParameters());
                // An empty segment list means no return type was written, and then the arrow is
                // left out as well.
                if (!method->getReturnTypeSegments().empty())
                    out_ << " -> " << segments(method->getReturnTypeSegments());
                out_ << "\n";
                return;
            }
            case NodeType::OperatorOverload: {
                auto overload = member->asOperatorOverload();
                out_ << "operator " << overload->getOpToken().lexeme << " ";
                parameters(overload->getParameters());
                if (!overload->getReturnTypeSegments().empty())
                    out_ << " -> " << segments(overload->getReturnTypeSegments());
                out_ << "\n";
                return;
            }
            case NodeType::Import: {
                auto import = member->asImport();
                // The lexeme is printed as held: the quotes in the output are the token's own.
                out_ << "import " << import->getPathToken().lexeme;
                if (!import->getTypeSegments().empty())
                    out_ << " as " << segments(import->getTypeSegments());
                out_ << "\n";
                for (const auto& note : import->getAnnotations()) annotation(note, level + 1);
                return;
            }
            default:
                // The number is the enumerator's underlying value.
                out_ << "<node " << static_cast<int>(member->getNodeType()) << ">\n";
                return;
        }
    }

    void annotation(const Mivra::AnnotationPtr& note, int level) {
        indent(level);
        out_ << "@" << note->getIdentifier().lexeme << ": ";
        expr(note->getValue());
        out_ << "\n";
    }

    void assignment(const Mivra::VarAssignPtr& line) {
        out_ << segments(line->getTargetSegments());
        // A modifier of type None stands for a line with neither `is` nor `becomes`, and prints
        // nothing.
        const auto modifier = line->getTypeModifier();
        if (modifier.type != Mivra::TokenType::None) out_ << " " << modifier.lexeme;
        // Modifier and type are tested separately, so a line that has just one of them still shows
        // it.
        if (!line->getTypeSegments().empty()) out_ << " " << segments(line->getTypeSegments());
        // A missing value is normal here, so it is tested before calling expr, which would print
        // <null>.
        if (line->getValue()) {
            out_ << ": ";
            expr(line->getValue());
        }
    }

    void parameters(const std::vector<Mivra::ParamPtr>& params) {
        out_ << "(";
        for (size_t i = 0; i < params.size(); ++i) {
            // The separator goes before each item except the first, so an empty list prints as ().
            if (i) out_ << ", ";
            out_ << params[i]->getName() << ": " << segments(params[i]->getTypeSegments());
        }
        out_ << ")";
    }

    void expr(const Mivra::ExprPtr& value) {
        using Mivra::NodeType;
        if (!value) {
            out_ << "<null>";
            // Returning here also skips the span code at the end, which would dereference the null
            // pointer.
            return;
        }
        switch (value->getNodeType()) {
            case NodeType::Constant: out_ << value->asConstant()->getToken().lexeme; break;
            case NodeType::BinaryOp: {
                auto op = value->asBinaryOp();
                // The operator comes first and each operation has its own parentheses, so grouping
                // is visible: a + b * c parsed with the product on the right prints (+ a (* b c)).
                out_ << "(" << op->getOpStr() << " ";
                expr(op->getLhs());
                out_ << " ";
                expr(op->getRhs());
                out_ << ")";
                break;
            }
            case NodeType::Unary: {
                auto op = value->asUnary();
                out_ << "(" << op->getOpStr() << " ";
                expr(op->getOperand());
                out_ << ")";
                break;
            }
            case NodeType::MemberAccess: {
                auto access = value->asMemberAccess();
                out_ << "(. ";
                expr(access->getReceiver());
                out_ << " " << access->getMemberToken().lexeme << ")";
                break;
            }
            case NodeType::Call: {
                auto call = value->asCall();
                out_ << "(call ";
                // The callee is an expression of its own, so a call on a member nests:
                // wheel.area(x) prints (call (. wheel area) x).
                expr(call->getReceiver());
                for (const auto& argument : call->getArguments()) {
                    out_ << " ";
                    expr(argument);
                }
                out_ << ")";
                break;
            }
            case NodeType::Indexing: {
                auto indexing = value->asIndexing();
                out_ << "(index ";
                expr(indexing->getReceiver());
                out_ << " ";
                expr(indexing->getIndex());
                out_ << ")";
                break;
            }
            case NodeType::Array: {
                auto array = value->asArray();
                out_ << "[";
                const auto& elements = array->getElements();
                for (size_t i = 0; i < elements.size(); ++i) {
                    if (i) out_ << ", ";
                    expr(elements[i]);
                }
                out_ << "]";
                break;
            }
            case NodeType::ModelInitializer: {
                auto block = value->asModelInitializer();
                out_ << "{";
                const auto& members = block->getMembers();
                for (size_t i = 0; i < members.size(); ++i) {
                    if (i) out_ << "; ";
                    // Other members get an inline placeholder, because node would add indentation
                    // and a newline and break the one-line form.
                    if (members[i]->isVarAssignment())
                        assignment(members[i]->asVarAssignment());
                    else
                        out_ << "<node " << static_cast<int>(members[i]->getNodeType()) << ">";
                }
                out_ << "}";
                // An initializer block keeps default tokens: nothing to show.
                return;
            }
            // Breaks rather than returns, so with spans on the placeholder is followed by its
            // positions too.
            default: out_ << "<expr " << static_cast<int>(value->getNodeType()) << ">"; break;
        }
        // Operands have already printed their own spans by now, so they appear inside the parent:
        // 1 + 2 starting at column 5 gives (+ 1<1:5-1:5> 2<1:9-1:9>)<1:5-1:9>.
        if (spans_)
            out_ << "<" << position(value->getFirstToken()) << "-"
                 << position(value->getLastToken()) << ">";
    }

    bool spans_;
    // Shared by the recursive methods, so their order of calls is the order of the text.
    std::ostringstream out_;
};

}  // namespace MivraTest
