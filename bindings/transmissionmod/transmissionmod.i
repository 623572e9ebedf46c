/* _transmissionmod: the DriveTrain classes. It carries Math, Physics, Physics1D and Physics3D with
 * its assembly solver, hidden: their objects come back as the proxies of a module that exposes
 * them (linearmod, spatialmod, when imported), else as kernelmod.Object proxies. */
%module transmissionmod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics1D_types.i"
%include "Physics3D_types.i"
%include "DriveTrain_types.i"
%include "DriveTrain_classes.i"
