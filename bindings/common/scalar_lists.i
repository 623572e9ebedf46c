/* Vectors of scalars (the Real[], Int[], Bool[] and String[] fields and methods of the bundles).
 * As results they are Python lists: SWIG's own form is a tuple, and std::vector<std::int64_t>
 * would have none at all. As arguments they accept any sequence of the scalars (a str is no
 * sequence here), the kernel's vector proxies included; None is a null reference. Bundle modules
 * include this after the kernel's import, whose vector templates would otherwise win. */

%fragment("mivra_scalar_list", "header", fragment="SWIG_From_double", fragment="SWIG_AsVal_double",
          fragment="SWIG_From_long", fragment="SWIG_AsVal_long", fragment="SWIG_From_bool",
          fragment="SWIG_AsVal_bool", fragment="SWIG_From_std_string", fragment="SWIG_AsVal_std_string",
          fragment="mivra_sequence") %{
template <typename T> struct mivra_scalar;
template <> struct mivra_scalar<double> {
  static PyObject *from(double value) { return SWIG_From_double(value); }
  static int as(PyObject *input, double *value) { return SWIG_AsVal_double(input, value); }
};
template <> struct mivra_scalar<long> {
  static PyObject *from(long value) { return SWIG_From_long(value); }
  static int as(PyObject *input, long *value) { return SWIG_AsVal_long(input, value); }
};
template <> struct mivra_scalar<bool> {
  static PyObject *from(bool value) { return SWIG_From_bool(value); }
  static int as(PyObject *input, bool *value) { return SWIG_AsVal_bool(input, value); }
};
template <> struct mivra_scalar<std::string> {
  static PyObject *from(const std::string &value) { return SWIG_From_std_string(value); }
  static int as(PyObject *input, std::string *value) { return SWIG_AsVal_std_string(input, value); }
};

template <typename T>
static PyObject *mivra_scalar_list_result(const std::vector<T> &values) {
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (!list) return 0;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject *item = mivra_scalar<T>::from(values[i]);
    if (!item) {
      Py_DECREF(list);
      return 0;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

/* SWIG_OK with the elements appended to *out (when given), SWIG_ValueError for None,
 * SWIG_TypeError for anything but a sequence of the scalars. */
template <typename T>
static int mivra_as_scalar_vector(PyObject *input, std::vector<T> *out) {
  if (input == Py_None) return SWIG_ValueError;
  if (!PySequence_Check(input) || PyUnicode_Check(input) || PyBytes_Check(input)) return SWIG_TypeError;
  return mivra_read_sequence<T>(input, out, mivra_scalar<T>::as);
}
%}

/* %mivra_scalar_vector(T): the typemaps of std::vector<T> above, by value and by const reference. */
%define %mivra_scalar_vector(T)
%typemap(out, fragment="mivra_scalar_list") std::vector< T > {
  $result = mivra_scalar_list_result< T >($1);
  if (!$result) SWIG_fail;
}
%typemap(out, fragment="mivra_scalar_list") const std::vector< T > & {
  $result = mivra_scalar_list_result< T >(*$1);
  if (!$result) SWIG_fail;
}
%typemap(in, fragment="mivra_scalar_list") const std::vector< T > & (std::vector< T > temp) {
  int res = mivra_as_scalar_vector< T >($input, &temp);
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = &temp;
}
%typemap(in, fragment="mivra_scalar_list") std::vector< T > (std::vector< T > temp) {
  int res = mivra_as_scalar_vector< T >($input, &temp);
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = std::move(temp);
}
%typemap(freearg) const std::vector< T > &, std::vector< T > ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_VECTOR, fragment="mivra_scalar_list", noblock=1)
    const std::vector< T > &, std::vector< T > {
  $1 = SWIG_IsOK(mivra_as_scalar_vector< T >($input, 0)) ? 1 : 0;
}
%enddef

%mivra_scalar_vector(double)
%mivra_scalar_vector(std::int64_t)
%mivra_scalar_vector(bool)
%mivra_scalar_vector(std::string)
