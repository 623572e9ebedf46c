/* Error records and the error reporter. Every record is held through its own shared pointer;
 * the casts tell the subclasses apart, as in C++. */

%{
#include "mivra/Error.h"
%}

%shared_ptr(Mivra::Error)
%shared_ptr(Mivra::CycleFoundError)
%shared_ptr(Mivra::MissingAssignmentError)
%shared_ptr(Mivra::CircularDependency)
%shared_ptr(Mivra::ModelDeclarationNotFound)
%shared_ptr(Mivra::StringParameterError)
%shared_ptr(Mivra::ErrorReporter)

/* A list of errors (the reporter's, or the copy a context hands out) is a Python list of Error
 * proxies; each keeps the record's casts to tell the subclasses apart. */
%typemap(out) const std::vector< std::shared_ptr< Mivra::Error > > & {
  $result = PyList_New(static_cast<Py_ssize_t>($1->size()));
  if (!$result) SWIG_fail;
  for (size_t i = 0; i < $1->size(); ++i) {
    std::shared_ptr<Mivra::Error> *item = new std::shared_ptr<Mivra::Error>((*$1)[i]);
    PyList_SET_ITEM($result, static_cast<Py_ssize_t>(i),
                    SWIG_NewPointerObj(SWIG_as_voidptr(item), $descriptor(std::shared_ptr< Mivra::Error > *), SWIG_POINTER_OWN));
  }
}
%typemap(out) std::vector< std::shared_ptr< Mivra::Error > > {
  $result = PyList_New(static_cast<Py_ssize_t>((&$1)->size()));
  if (!$result) SWIG_fail;
  for (size_t i = 0; i < (&$1)->size(); ++i) {
    std::shared_ptr<Mivra::Error> *item = new std::shared_ptr<Mivra::Error>((*&$1)[i]);
    PyList_SET_ITEM($result, static_cast<Py_ssize_t>(i),
                    SWIG_NewPointerObj(SWIG_as_voidptr(item), $descriptor(std::shared_ptr< Mivra::Error > *), SWIG_POINTER_OWN));
  }
}

/* Iterators into the list: Python reads the list itself through getErrors. */
%mivra_opaque_result(std::vector< std::shared_ptr< Mivra::Error > >::const_iterator)

/* A reported error is read back by every consumer of the reporter: it may not be empty. */
%typemap(check, noblock=1) std::shared_ptr< Mivra::Error > error {
  if (!$1) { %argument_nullref("$1_type", $symname, $argnum); }
}

/* The subclasses' second base, enable_shared_from_this, has no Python form. */
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) Mivra::CycleFoundError;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) Mivra::MissingAssignmentError;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) Mivra::CircularDependency;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) Mivra::ModelDeclarationNotFound;
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) Mivra::StringParameterError;

/* The table of codes stays a C++ matter: records carry plain numbers. */
%ignore Mivra::ErrorCode::Code;

%include "mivra/Error.h"
