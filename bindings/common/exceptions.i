/* A C++ exception that crossed into CPython would end the process. Every wrapped call turns
 * std::exception into RuntimeError with the exact what() text; the library's own catches (index
 * errors of the vector wrappers) run inside $action and keep their own Python error types. */

%exception {
  try {
    $action
  } catch (const std::exception &mivra_error) {
    PyErr_SetString(PyExc_RuntimeError, mivra_error.what());
    SWIG_fail;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    SWIG_fail;
  }
}
