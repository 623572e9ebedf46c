/* _linearmod: the Physics1D classes. It carries Math and Physics hidden: a proxy whose base is a
 * Physics class derives from kernelmod.Object, and Physics-typed results take the proxy of a
 * module that exposes their class (mechanicsmod, when imported), else an Object proxy. */
%module linearmod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics1D_types.i"
%include "Physics1D_classes.i"
