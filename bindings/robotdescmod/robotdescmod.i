/* _robotdescmod: the URDF package path. It carries Math, Physics and Physics3D with its assembly
 * solver, hidden: their objects come back as the proxies of a module that exposes them
 * (spatialmod, when imported), else as kernelmod.Object proxies. */
%module robotdescmod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics3D_types.i"
%include "Urdf_types.i"
%include "Urdf_classes.i"
