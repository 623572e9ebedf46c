/* The context, plugins and the API functions. A context is an owned instance that Python hands
 * to every function; errors found in user models are read back from it as Error proxies. */

%{
#include "mivra/Plugin.h"
#include "mivra/Core/Api/MivraContext.h"
#include "mivra/Core/Api/MivraCoreApi.h"
%}

/* The state behind the handle is the API functions' business. */
%ignore Mivra::Core::Api::MivraContext::internal;
%ignore Mivra::Core::Api::MivraContextInternal;

/* A str or bytes is a sequence too, of one-character strings: taken as a list it would give a
 * directory per character. Neither matches the list form, so the call fails as a wrong type. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) const std::vector< std::string > &bundlePaths {
  $1 = !PyUnicode_Check($input) && !PyBytes_Check($input) &&
       SWIG_CheckState(swig::asptr($input, (std::vector< std::string >**)0));
}

%include "mivra/Core/Api/MivraContext.h"

/* Python cannot implement a plugin; it can list the registered ones and call them. */
%template(PluginVector) std::vector< std::shared_ptr< Mivra::Plugin > >;
%mivra_shared_ptr_list(Mivra::Plugin)

%include "mivra/Plugin.h"

/* The analysis state that analyze returns is only held, never read, from Python. */
%mivra_opaque_shared_ptr(Mivra::Analysis::AnalysisContext)

/* parseFromFile and parseFromString: (the document's handle or None, [every entry's handle]). */
%typemap(out, fragment="mivra_opaque_shared_ptr") std::pair< std::shared_ptr< Mivra::Document >, std::vector< std::shared_ptr< Mivra::Document >, std::allocator< std::shared_ptr< Mivra::Document > > > > {
  PyObject *document = mivra_opaque_shared_ptr_result< Mivra::Document >((&$1)->first, "std::shared_ptr< Mivra::Document >");
  PyObject *documents = document ? mivra_opaque_shared_ptr_list< Mivra::Document >((&$1)->second, "std::shared_ptr< Mivra::Document >") : 0;
  if (!documents) {
    Py_XDECREF(document);
    SWIG_fail;
  }
  $result = PyTuple_Pack(2, document, documents);
  Py_DECREF(document);
  Py_DECREF(documents);
  if (!$result) SWIG_fail;
}

/* An empty document would be entered into the context and break every later analysis on it; an
 * empty plugin would be called at once. Both are refused like a None reference. */
%typemap(check, noblock=1) const std::shared_ptr< Mivra::Document > &document {
  if (!*$1) { %argument_nullref("$1_type", $symname, $argnum); }
}
%typemap(check, noblock=1) std::shared_ptr< Mivra::Plugin > plugin {
  if (!$1) { %argument_nullref("$1_type", $symname, $argnum); }
}

%include "mivra/Core/Api/MivraCoreApi.h"
