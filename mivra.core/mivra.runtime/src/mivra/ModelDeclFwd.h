#pragma once
// The runtime refers to the syntax tree only through this pointer; the parser library defines
// the class itself.

#include <memory>

namespace Mivra {

class ModelDeclaration;
using ModelDeclPtr = std::shared_ptr<ModelDeclaration>;

}  // namespace Mivra
