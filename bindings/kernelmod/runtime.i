/* Runtime object model: Any, Object, EvaluatorContext and the vectors they take. */

%{
#include "mivra/Core/Object.h"
#include "mivra/Core/EvaluatorContext.h"
%}

namespace Mivra {
class ModelDeclaration;
namespace Core {
class Any;
class Object;
}
}

%mivra_object_class(Mivra::Core::Object)

%template(ObjectVector) std::vector< std::shared_ptr< Mivra::Core::Object > >;
%template(AnyVector) std::vector< Mivra::Core::Any >;
%template(StringVector) std::vector< std::string >;
%template(DoubleVector) std::vector< double >;
%template(BoolVector) std::vector< bool >;

%mivra_vector_rvalue(std::vector< Mivra::Core::Any >)

/* Object: Python reads names, owners and declarations but never writes them, and the typed
 * reads are C++ templates. */
%ignore Mivra::Core::Object::setName;
%ignore Mivra::Core::Object::get;
%ignore Mivra::Core::Object::getValues;

/* The registries hold C++ functions that Python can neither make nor call. */
%mivra_opaque_result(std::optional< Mivra::Core::FactoryMethod >)

%include "kernelmod/any.i"
%include "mivra/ModelDeclFwd.h"
%include "mivra/Core/Object.h"
%include "mivra/Core/EvaluatorContext.h"
