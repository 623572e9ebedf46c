/* The binding layer that every module includes right after its %module line. It gives all
 * modules the same conventions: C++ exceptions become Python errors, a method called through an
 * empty proxy raises, rvalue parameters never consume a Python argument, paths and optional
 * strings have Python forms, vectors never touch memory they do not hold and behave as Python
 * sequences (indexes and slices as in list, items of values as copies), object arguments
 * accept any proxy whose object is of the parameter's class, object results come back as the
 * most derived proxy class known to the shared type table, and that table outlives every proxy.
 * Each extension module carries its own compiled copy of this code. */

%{
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
%}

/* Every wrapper function carries its declared signature, parameter names and types included, as
 * its docstring. */
%feature("autodoc", "1");

/* Containers give Python no raw iterators (vectors.i says why); this must precede SWIG's
 * container library. */
#define SWIG_NO_EXPORT_ITERATOR_METHODS

%include <stdint.i>
%include "common/strings.i"
%include "common/exceptions.i"
%include "common/vectors.i"
%include <std_shared_ptr.i>

%include "common/type_table.i"
%include "common/self_check.i"
%include "common/rvalue.i"
%include "common/path.i"
%include "common/optional_string.i"
%include "common/opaque.i"
%include "common/object_result.i"
