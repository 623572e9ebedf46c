#pragma once
// Every syntax-tree node class in one include.

#include "mivra/Node.h"
#include "mivra/Document.h"
#include "mivra/ModelDeclaration.h"
#include "mivra/Members.h"
#include "mivra/Expressions.h"
#include "mivra/Types.h"
#include "mivra/Directives.h"
