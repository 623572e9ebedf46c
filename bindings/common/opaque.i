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
