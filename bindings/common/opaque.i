/* Results whose type has no Python form (a factory lookup, an iterator into the error list).
 * SWIG would hand out a pointer that nothing ever deletes, and print a leak warning when the
 * handle dies; a capsule that owns its copy releases it instead. Python can hold such a handle
 * but can do nothing with it: no wrapped function takes one. */

%fragment("mivra_opaque_result", "header") %{
template <typename T>
static void mivra_opaque_release(PyObject *capsule) {
  delete static_cast<T *>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
}

/* `name` must outlive the capsule: the callers pass the type's text as a literal. */
template <typename T>
static PyObject *mivra_opaque_result(T &&value, const char *name) {
  T *copy = new T(std::forward<T>(value));
  PyObject *capsule = PyCapsule_New(copy, name, &mivra_opaque_release<T>);
  if (!capsule) delete copy;
  return capsule;
}
%}

/* %mivra_opaque_result(TYPE): results of TYPE (by value) become owning capsules named by TYPE. */
%define %mivra_opaque_result(TYPE...)
%typemap(out, fragment="mivra_opaque_result") TYPE {
  $result = mivra_opaque_result< TYPE >(std::move($1), "$1_type");
  if (!$result) SWIG_fail;
}
%enddef

/* Shared pointers to classes that have no proxy class (syntax-tree nodes other than the wrapped
 * ones, documents, analysis state). Python holds them as capsules named by the pointer's type,
 * each owning its own copy of the shared pointer, and hands them back to the functions that take
 * that type; an empty pointer is None both ways. A capsule of another type, or any other Python
 * value, is refused with SWIG's usual TypeError. */

%fragment("mivra_opaque_shared_ptr", "header", fragment="mivra_opaque_result") %{
template <typename T>
static PyObject *mivra_opaque_shared_ptr_result(const std::shared_ptr<T> &value, const char *name) {
  if (!value) {
    Py_INCREF(Py_None);
    return Py_None;
  }
  return mivra_opaque_result< std::shared_ptr<T> >(std::shared_ptr<T>(value), name);
}

/* SWIG_OK with *out set (when out is given), SWIG_TypeError for anything else. */
template <typename T>
static int mivra_as_opaque_shared_ptr(PyObject *input, std::shared_ptr<T> *out, const char *name) {
  if (input == Py_None) {
    if (out) out->reset();
    return SWIG_OK;
  }
  if (!PyCapsule_IsValid(input, name)) return SWIG_TypeError;
  if (out) *out = *static_cast<std::shared_ptr<T> *>(PyCapsule_GetPointer(input, name));
  return SWIG_OK;
}

template <typename T>
static PyObject *mivra_opaque_shared_ptr_list(const std::vector<std::shared_ptr<T> > &values, const char *name) {
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (!list) return 0;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject *item = mivra_opaque_shared_ptr_result<T>(values[i], name);
    if (!item) {
      Py_DECREF(list);
      return 0;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

/* A Python sequence of handles (None elements are empty pointers); a str is no sequence here. */
template <typename T>
static int mivra_as_opaque_shared_ptr_vector(PyObject *input, std::vector<std::shared_ptr<T> > *out, const char *name) {
  if (input == Py_None) return SWIG_ValueError;
  if (!PySequence_Check(input) || PyUnicode_Check(input) || PyBytes_Check(input)) return SWIG_TypeError;
  Py_ssize_t size = PySequence_Size(input);
  if (size < 0) {
    PyErr_Clear();
    return SWIG_TypeError;
  }
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject *item = PySequence_GetItem(input, i);
    if (!item) {
      PyErr_Clear();
      return SWIG_TypeError;
    }
    std::shared_ptr<T> element;
    int res = mivra_as_opaque_shared_ptr<T>(item, out ? &element : 0, name);
    Py_DECREF(item);
    if (!SWIG_IsOK(res)) return res;
    if (out) out->push_back(std::move(element));
  }
  return SWIG_OK;
}
%}

/* %mivra_opaque_shared_ptr(TYPE): std::shared_ptr<TYPE> and vectors of them, as results and as
 * arguments (by value, const reference or rvalue reference). */
%define %mivra_opaque_shared_ptr(TYPE...)
%typemap(out, fragment="mivra_opaque_shared_ptr") std::shared_ptr< TYPE > {
  $result = mivra_opaque_shared_ptr_result< TYPE >(*&$1, "std::shared_ptr< " #TYPE " >");
  if (!$result) SWIG_fail;
}
%typemap(out, fragment="mivra_opaque_shared_ptr") const std::shared_ptr< TYPE > & {
  $result = mivra_opaque_shared_ptr_result< TYPE >(*$1, "std::shared_ptr< " #TYPE " >");
  if (!$result) SWIG_fail;
}
/* By value through a temporary: SWIG may hold the argument in a wrapper that has no value yet. */
%typemap(in, fragment="mivra_opaque_shared_ptr") std::shared_ptr< TYPE > (std::shared_ptr< TYPE > temp) {
  int res = mivra_as_opaque_shared_ptr< TYPE >($input, &temp, "std::shared_ptr< " #TYPE " >");
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = temp;
}
%typemap(in, fragment="mivra_opaque_shared_ptr") const std::shared_ptr< TYPE > & (std::shared_ptr< TYPE > temp),
                                                 std::shared_ptr< TYPE > && (std::shared_ptr< TYPE > temp) {
  int res = mivra_as_opaque_shared_ptr< TYPE >($input, &temp, "std::shared_ptr< " #TYPE " >");
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, fragment="mivra_opaque_shared_ptr", noblock=1)
    std::shared_ptr< TYPE >, const std::shared_ptr< TYPE > &, std::shared_ptr< TYPE > && {
  $1 = SWIG_IsOK(mivra_as_opaque_shared_ptr< TYPE >($input, 0, "std::shared_ptr< " #TYPE " >")) ? 1 : 0;
}
%typemap(out, fragment="mivra_opaque_shared_ptr") std::vector< std::shared_ptr< TYPE > > {
  $result = mivra_opaque_shared_ptr_list< TYPE >(*&$1, "std::shared_ptr< " #TYPE " >");
  if (!$result) SWIG_fail;
}
%typemap(out, fragment="mivra_opaque_shared_ptr") const std::vector< std::shared_ptr< TYPE > > & {
  $result = mivra_opaque_shared_ptr_list< TYPE >(*$1, "std::shared_ptr< " #TYPE " >");
  if (!$result) SWIG_fail;
}
%typemap(in, fragment="mivra_opaque_shared_ptr") const std::vector< std::shared_ptr< TYPE > > & (std::vector< std::shared_ptr< TYPE > > temp) {
  int res = mivra_as_opaque_shared_ptr_vector< TYPE >($input, &temp, "std::shared_ptr< " #TYPE " >");
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_VECTOR, fragment="mivra_opaque_shared_ptr", noblock=1) const std::vector< std::shared_ptr< TYPE > > & {
  $1 = SWIG_IsOK(mivra_as_opaque_shared_ptr_vector< TYPE >($input, 0, "std::shared_ptr< " #TYPE " >")) ? 1 : 0;
}
%enddef
