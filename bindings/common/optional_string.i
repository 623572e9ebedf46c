/* An optional string is a Python str or None (no value). */

%fragment("mivra_as_optional_string", "header", fragment="SWIG_AsVal_std_string") %{
/* SWIG_OK with *value set (when given), SWIG_MemoryError when the text cannot be held, else
 * SWIG_TypeError. */
static int mivra_as_optional_string(PyObject *input, std::optional<std::string> *value) {
  if (input == Py_None) {
    if (value) value->reset();
    return SWIG_OK;
  }
  if (!PyUnicode_Check(input)) return SWIG_TypeError;
  std::string text;
  int res = SWIG_AsVal_std_string(input, value ? &text : 0);
  if (res == SWIG_MemoryError) return res;
  if (!SWIG_IsOK(res)) return SWIG_TypeError;
  if (value) *value = std::move(text);
  return SWIG_OK;
}
%}

/* By value through a temporary: SWIG may hold the argument in a wrapper that has no value yet. */
%typemap(in, fragment="mivra_as_optional_string") std::optional<std::string> (std::optional<std::string> temp) {
  int res = mivra_as_optional_string($input, &temp);
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = std::move(temp);
}
%typemap(in, fragment="mivra_as_optional_string") const std::optional<std::string> & (std::optional<std::string> temp) {
  int res = mivra_as_optional_string($input, &temp);
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, fragment="mivra_as_optional_string", noblock=1) std::optional<std::string>, const std::optional<std::string> & {
  $1 = SWIG_IsOK(mivra_as_optional_string($input, 0)) ? 1 : 0;
}
