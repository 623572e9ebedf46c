/* The shared type table lives as long as the process. A proxy that owns its object frees it
 * through the destructor its class registered in the table, and SWIG's runtime keeps the table
 * alive for that by a reference from each owned proxy to the table's capsule, but only in the
 * module that created the capsule: proxies made by the wrappers of any module that joined later
 * held none. When the interpreter's exit tore the table down before such proxies (values in a
 * reference cycle, or module globals cleared late), their objects were never freed and each one
 * printed a leak message. Here every module takes the capsule for its own proxies and keeps one
 * reference of its own: its wrappers can make proxies until the process ends, so the table they
 * use must not go before. */

%init %{
  {
    PyObject *capsule = Swig_Capsule_global;
    if (capsule) {
      Py_INCREF(capsule);
    } else {
      PyObject *runtime = PyImport_AddModule("swig_runtime_data" SWIG_RUNTIME_VERSION);
      capsule = runtime ? PyObject_GetAttrString(runtime, SWIGPY_CAPSULE_ATTR_NAME) : 0;
      /* SWIG_InitializeModule joined this very capsule a moment ago. */
      if (capsule && PyCapsule_GetPointer(capsule, SWIGPY_CAPSULE_NAME) == SWIG_Python_GetModule(0)) {
        Swig_Capsule_global = capsule;
      } else {
        Py_XDECREF(capsule);
        PyErr_Clear();
      }
    }
  }
%}
