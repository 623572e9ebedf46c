/* _manipulatormod: the Robotics classes. It carries Math, Physics, Physics1D, Physics3D and DriveTrain hidden:
 * a proxy whose base is a class of those bundles derives from kernelmod.Object, and results of
 * their classes take the proxy of a module that exposes them (mechanicsmod, linearmod,
 * spatialmod, transmissionmod, when imported), else an Object proxy. */
%module manipulatormod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics1D_types.i"
%include "Physics3D_types.i"
%include "DriveTrain_types.i"
%include "Robotics_types.i"
%include "Robotics_classes.i"
