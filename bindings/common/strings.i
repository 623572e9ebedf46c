/* String arguments. SWIG's conversion of a str copies the text three times, two of them with C++
 * new outside any try: a text that memory cannot hold would throw std::bad_alloc through C and end
 * the process, or read as a wrong type when Python's own copy failed. Here the text is copied once
 * (an ASCII str is read in place, any other str through its UTF-8 encoding, as SWIG encodes it)
 * and memory running out, in Python or in C++, is SWIG_MemoryError with MemoryError set: the
 * argument raises MemoryError, in every thread. Anything else converts exactly as before (a value
 * that is no str is SWIG's TypeError with its usual text). These fragments replace SWIG's of the
 * same names, so they come before <std_string.i>. */

%fragment("SWIG_AsPtr_std_string", "header", fragment="<string>", fragment="SWIG_AsCharPtrAndSize",
          fragment="mivra_sequence") %{
/* Whether a str encodes as UTF-8 (no lone surrogate), found without allocating. */
SWIGINTERN bool mivra_str_is_utf8(PyObject *text) {
  if (PyUnicode_IS_ASCII(text)) return true;
  int kind = PyUnicode_KIND(text);
  if (kind == PyUnicode_1BYTE_KIND) return true;
  const void *data = PyUnicode_DATA(text);
  for (Py_ssize_t i = 0, length = PyUnicode_GET_LENGTH(text); i < length; ++i) {
    Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c >= 0xD800 && c <= 0xDFFF) return false;
  }
  return true;
}

/* A str as a new std::string (*val null: only whether it converts), or a wrapped std::string. */
SWIGINTERN int SWIG_AsPtr_std_string(PyObject *obj, std::string **val) {
  if (PyUnicode_Check(obj)) {
    if (!val) return mivra_str_is_utf8(obj) ? SWIG_NEWOBJ : SWIG_ERROR;
    mivra_ready_to_throw();
    PyObject *encoded = 0;
    const char *data = 0;
    Py_ssize_t size = 0;
    if (PyUnicode_IS_ASCII(obj)) {
      data = PyUnicode_AsUTF8AndSize(obj, &size);
    } else if ((encoded = PyUnicode_AsUTF8String(obj)) != 0) {
      data = PyBytes_AS_STRING(encoded);
      size = PyBytes_GET_SIZE(encoded);
    }
    if (!data) {
      bool no_memory = PyErr_ExceptionMatches(PyExc_MemoryError);
      if (!no_memory) PyErr_Clear();
      return no_memory ? SWIG_MemoryError : SWIG_ERROR;
    }
    std::string *text = new (std::nothrow) std::string();
    try {
      if (text) text->assign(data, static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
      delete text;
      text = 0;
    }
    Py_XDECREF(encoded);
    if (!text) {
      PyErr_NoMemory();
      return SWIG_MemoryError;
    }
    *val = text;
    return SWIG_NEWOBJ;
  }
  /* Not a str: None (a null reference) or a wrapped char *, taken without a copy of its own. */
  char *buf = 0;
  size_t size = 0;
  int alloc = SWIG_OLDOBJ;
  if (SWIG_IsOK(SWIG_AsCharPtrAndSize(obj, &buf, &size, &alloc))) {
    if (!val) return buf ? SWIG_NEWOBJ : SWIG_OLDOBJ;
    *val = 0;
    if (!buf) return SWIG_OLDOBJ;
    try {
      *val = new std::string(buf, size - 1);
    } catch (const std::bad_alloc &) {
      PyErr_NoMemory();
      return SWIG_MemoryError;
    }
    return SWIG_NEWOBJ;
  }
  static int init = 0;
  static swig_type_info *descriptor = 0;
  if (!init) {
    descriptor = SWIG_TypeQuery("std::string *");
    init = 1;
  }
  if (descriptor) {
    std::string *vptr;
    int res = SWIG_ConvertPtr(obj, (void **)&vptr, descriptor, 0);
    if (SWIG_IsOK(res) && val) *val = vptr;
    return res;
  }
  return SWIG_ERROR;
}
%}

/* The string itself: a converted str is moved into *val, not copied again. */
%fragment("SWIG_AsVal_std_string", "header", fragment="SWIG_AsPtr_std_string") %{
SWIGINTERN int SWIG_AsVal_std_string(PyObject *obj, std::string *val) {
  std::string *v = 0;
  int res = SWIG_AsPtr_std_string(obj, val ? &v : 0);
  if (!SWIG_IsOK(res)) return res;
  if (!val) return SWIG_DelNewMask(res);
  if (!v) return SWIG_ERROR;
  if (SWIG_IsNewObj(res)) {
    *val = std::move(*v);
    delete v;
    return SWIG_DelNewMask(res);
  }
  try {
    *val = *v;
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
    return SWIG_MemoryError;
  }
  return res;
}
%}

%include <std_string.i>

/* A std::string parameter by value takes the converted string without a further copy. */
%typemap(in, fragment="SWIG_AsVal_std_string") std::string {
  int res = SWIG_AsVal_std_string($input, &$1);
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
}
