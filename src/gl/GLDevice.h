#pragma once

namespace Orrin::Core {

// The GL device the driver serves; only the default device (0) exists.
enum GLDevice : int {
    GLDeviceDefault = 0,
};

}  // namespace Orrin::Core
