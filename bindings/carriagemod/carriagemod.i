/* _carriagemod: the Vehicles classes (tracked running gear). It carries Math, Physics and
 * Physics3D with its assembly solver, hidden: their objects come back as the proxies of a module
 * that exposes them (spatialmod, when imported), else as kernelmod.Object proxies. */
%module carriagemod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics3D_types.i"
%include "Vehicles_types.i"
%include "Vehicles_classes.i"
