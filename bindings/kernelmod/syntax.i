/* The syntax tree as Python sees it: tokens, the node base and model declarations. Nodes are
 * always owned by shared pointers (the tree is built of them and every cast relies on
 * shared_from_this), so the proxies own shared pointers too: a proxy can never outlive the node
 * it points to. The node kinds that have no proxy class travel as opaque handles (opaque.i). */

%{
#include "mivra/SyntaxTree.h"
#include "mivra/TopologicalPath.h"
%}

/* Token kinds, lines and columns are plain ints; the kinds keep their C++ numbers but are not
 * exported as constants. */
%rename("$ignore", regextarget=1, fullname=1) "^Mivra::TokenType::";
/* `None` is reserved in Python. */
%rename(_None) Mivra::Token::None;
/* Python derives != from __eq__. */
%ignore Mivra::Token::operator!=;

%include "mivra/Token.h"

%template(TokenVector) std::vector< Mivra::Token >;
%mivra_vector_rvalue(std::vector< Mivra::Token >)

/* The node kinds without a proxy class. */
%mivra_opaque_shared_ptr(Mivra::Document)
%mivra_opaque_shared_ptr(Mivra::VarDeclaration)
%mivra_opaque_shared_ptr(Mivra::VarAssignment)
%mivra_opaque_shared_ptr(Mivra::MethodDeclaration)
%mivra_opaque_shared_ptr(Mivra::Parameter)
%mivra_opaque_shared_ptr(Mivra::Constant)
%mivra_opaque_shared_ptr(Mivra::BinaryOp)
%mivra_opaque_shared_ptr(Mivra::ModelInitializer)
%mivra_opaque_shared_ptr(Mivra::Unary)
%mivra_opaque_shared_ptr(Mivra::Array)
%mivra_opaque_shared_ptr(Mivra::ArrayType)
%mivra_opaque_shared_ptr(Mivra::MemberAccess)
%mivra_opaque_shared_ptr(Mivra::Call)
%mivra_opaque_shared_ptr(Mivra::PrimitiveType)
%mivra_opaque_shared_ptr(Mivra::Type)
%mivra_opaque_shared_ptr(Mivra::Indexing)
%mivra_opaque_shared_ptr(Mivra::OperatorOverload)
%mivra_opaque_shared_ptr(Mivra::Annotation)
%mivra_opaque_shared_ptr(Mivra::Import)
%mivra_opaque_shared_ptr(Mivra::TopologicalPath)

/* Member lists are Python lists of Node proxies. */
%mivra_shared_ptr_list(Mivra::Node)

/* The type interface is reached through ModelDeclaration (its only wrapped implementation); a
 * visitor is a C++ matter. */
%ignore Mivra::Type;
%warnfilter(SWIGWARN_LANG_SMARTPTR_MISSING) Mivra::Type;
%ignore Mivra::NodeVisitor;
/* Nodes are made by the create functions of their classes. */
%ignore Mivra::Node::Node;

%include "mivra/Node.h"

/* A tree never holds an empty member, annotation or path: every search dereferences them. Python
 * may pass None for any shared pointer, so the arguments that go into the tree refuse it. */
%typemap(check, noblock=1) const std::vector< std::shared_ptr< Mivra::Node > > &members,
                           const std::vector< std::shared_ptr< Mivra::Annotation > > &annotations,
                           const std::vector< std::shared_ptr< Mivra::TopologicalPath > > &sort {
  for (size_t i = 0; i < $1->size(); ++i) {
    if (!(*$1)[i]) { %argument_nullref("$1_type", $symname, $argnum); }
  }
}
%typemap(check, noblock=1) std::shared_ptr< Mivra::Node > member, std::shared_ptr< Mivra::Annotation > annotation {
  if (!*&$1) { %argument_nullref("$1_type", $symname, $argnum); }
}
%typemap(check, noblock=1) const std::shared_ptr< Mivra::Node > &member {
  if (!*$1) { %argument_nullref("$1_type", $symname, $argnum); }
}

/* ModelDeclaration, declared here for SWIG rather than read from its header: its base Type has
 * no proxy class, and SWIG would lose the Node operations with it. The declarations are those of
 * mivra/ModelDeclaration.h (the wrappers call the real class, so a signature that drifts fails
 * to compile). */
namespace Mivra {

%nodefaultctor ModelDeclaration;
class ModelDeclaration : public Node {
public:
  static std::shared_ptr< Mivra::ModelDeclaration > create(const Mivra::Token &qualifier, const Mivra::Token &name,
                                                           const Mivra::Token &extendsQualifier,
                                                           const std::vector< Mivra::Token > &parentSegments,
                                                           const std::vector< std::shared_ptr< Mivra::Annotation > > &annotations,
                                                           const std::vector< std::shared_ptr< Mivra::Node > > &members);

  std::shared_ptr< Mivra::ModelDeclaration > asModelDeclaration();
  std::shared_ptr< Mivra::Type > asType();
  void accept(Mivra::NodeVisitor &visitor);
  bool isAssignableTo(const std::shared_ptr< Mivra::Type > &other) const;
  std::string toString() const;
  std::string toKey() const;
  void unbind();

  Mivra::Token getQualifierToken() const;
  bool isConst() const;
  Mivra::Token getNameToken() const;
  std::string getName() const;
  std::string getNameWithNamespace(const std::string &separator) const;
  std::string getNameWithNamespaceWithPrefix(const std::string &separator, const std::string &prefix = "Mivra") const;
  std::string getNameWithNamespaceSkipFirst(const std::string &separator) const;
  Mivra::Token getExtendsQualifierToken() const;
  bool isExternal() const;
  std::string extendsSegmentsAsString() const;
  const std::vector< Mivra::Token > &getExtendsSegments() const;
  void replaceExternalExtendsSegments(const std::vector< Mivra::Token > &segments);
  std::shared_ptr< Mivra::ModelDeclaration > getExtends() const;
  void setExtends(std::shared_ptr< Mivra::ModelDeclaration > base);

  void appendToAnnotations(std::shared_ptr< Mivra::Annotation > annotation);
  const std::vector< std::shared_ptr< Mivra::Annotation > > &getAnnotations() const;
  std::vector< std::shared_ptr< Mivra::Annotation > > findAnnotations(const std::string &name) const;

  void appendToMembers(std::shared_ptr< Mivra::Node > member);
  void extendMembers(const std::vector< std::shared_ptr< Mivra::Node > > &members);
  const std::vector< std::shared_ptr< Mivra::Node > > &getMembers() const;
  std::vector< std::shared_ptr< Mivra::Node > > getOuterMembers() const;
  void removeMember(const std::shared_ptr< Mivra::Node > &member);
  void removeInvalidMembers();
  std::vector< std::shared_ptr< Mivra::Node > > findMembers(const std::string &name) const;
  std::vector< std::shared_ptr< Mivra::Node > > findMembersOfType(Mivra::NodeType type) const;
  std::shared_ptr< Mivra::Node > findFirstMemberOfType(const std::string &name, Mivra::NodeType type) const;
  std::shared_ptr< Mivra::VarAssignment > findFirstMemberWithType(const std::string &name) const;
  std::shared_ptr< Mivra::Node > findFirstMemberExcludeType(const std::string &name, Mivra::NodeType type) const;
  std::shared_ptr< Mivra::Node > findFirstMember(const std::string &name) const;
  size_t countMembers() const;
  bool isEmpty() const;

  std::shared_ptr< Mivra::Document > getOwningDocument() const;
  void setOwningDocument(std::shared_ptr< Mivra::Document > document);
  std::string getSourceIdOrDefault() const;
  std::vector< std::shared_ptr< Mivra::TopologicalPath > > getTopologicalSort() const;
  void setTopologicalSort(const std::vector< std::shared_ptr< Mivra::TopologicalPath > > &sort);
};

}  // namespace Mivra
