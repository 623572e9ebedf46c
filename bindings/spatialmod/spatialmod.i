/* _spatialmod: the Physics3D classes. It carries Math and Physics hidden: a proxy whose base is a
 * Physics class derives from kernelmod.Object, and Math- or Physics-typed results take the proxy of
 * a module that exposes their class (mechanicsmod, when imported), else an Object proxy. */
%module spatialmod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics3D_types.i"
%include "Physics3D_classes.i"
