/* File-system paths from str, bytes or any os.PathLike, decoded the way the os module decodes
 * file names. None is a null reference, as for SWIG's other reference parameters. */

%fragment("mivra_as_path", "header", fragment="mivra_sequence") %{
/* SWIG_OK with *path set, SWIG_TypeError for a value that is no path, SWIG_ValueError for None,
 * SWIG_MemoryError for a path that memory cannot hold. */
static int mivra_as_path(PyObject *input, std::filesystem::path *path) {
  if (input == Py_None) return SWIG_ValueError;
  PyObject *fspath = PyOS_FSPath(input);
  PyObject *bytes = 0;
  if (fspath && PyUnicode_Check(fspath)) {
    bytes = PyUnicode_EncodeFSDefault(fspath);
    Py_DECREF(fspath);
  } else {
    bytes = fspath;
  }
  if (!bytes) {
    int res = PyErr_ExceptionMatches(PyExc_MemoryError) ? SWIG_MemoryError : SWIG_TypeError;
    PyErr_Clear();
    return res;
  }
  int res = SWIG_OK;
  if (path) {
    mivra_ready_to_throw();
    try {
      *path = std::filesystem::path(std::string(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes)));
    } catch (const std::bad_alloc &) {
      res = SWIG_MemoryError;
    }
  }
  Py_DECREF(bytes);
  return res;
}
%}

/* By value through a temporary: SWIG may hold the argument in a wrapper that has no value yet. */
%typemap(in, fragment="mivra_as_path") std::filesystem::path (std::filesystem::path temp) {
  int res = mivra_as_path($input, &temp);
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = std::move(temp);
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
