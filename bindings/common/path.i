/* File-system paths from str, bytes or any os.PathLike, decoded the way the os module decodes
 * file names. None is a null reference, as for SWIG's other reference parameters. */

%fragment("mivra_as_path", "header") %{
/* SWIG_OK with *path set, SWIG_TypeError for a value that is no path, SWIG_ValueError for None. */
static int mivra_as_path(PyObject *input, std::filesystem::path *path) {
  if (input == Py_None) return SWIG_ValueError;
  PyObject *fspath = PyOS_FSPath(input);
  if (!fspath) {
    PyErr_Clear();
    return SWIG_TypeError;
  }
  PyObject *bytes = 0;
  if (PyUnicode_Check(fspath)) {
    bytes = PyUnicode_EncodeFSDefault(fspath);
    Py_DECREF(fspath);
    if (!bytes) {
      PyErr_Clear();
      return SWIG_TypeError;
    }
  } else {
    bytes = fspath;
  }
  if (path) *path = std::filesystem::path(std::string(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return SWIG_OK;
}
%}

/* By value through a temporary: SWIG may hold the argument in a wrapper that has no value yet. */
%typemap(in, fragment="mivra_as_path") std::filesystem::path (std::filesystem::path temp) {
  int res = mivra_as_path($input, &temp);
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = temp;
}
%typemap(in, fragment="mivra_as_path") const std::filesystem::path & (std::filesystem::path temp) {
  int res = mivra_as_path($input, &temp);
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, fragment="mivra_as_path", noblock=1) std::filesystem::path, const std::filesystem::path & {
  $1 = SWIG_IsOK(mivra_as_path($input, 0)) ? 1 : 0;
}
