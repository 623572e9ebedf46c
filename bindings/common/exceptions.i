/* A C++ exception that crossed into CPython would end the process. Every wrapped call turns
 * std::exception into RuntimeError with the exact what() text; the library's own catches run
 * inside $action and keep their own Python error types, and binding code that has set a Python
 * error itself (the vector methods) throws mivra_python_error to leave with it. */

%{
struct mivra_python_error {};
%}

%exception {
  try {
    $action
  } catch (const mivra_python_error &) {
    SWIG_fail;
  } catch (const std::exception &mivra_error) {
    PyErr_SetString(PyExc_RuntimeError, mivra_error.what());
    SWIG_fail;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    SWIG_fail;
  }
}
