"""scikit-learn's estimator bases where scikit-learn is installed, and small
stand-ins with the same behaviour where it is not, so that GeneticVQ is one
class either way.

With scikit-learn: BaseEstimator (parameters, clone, repr, tags),
ClusterMixin, TransformerMixin (set_output) and its NotFittedError. Without:
the parameters and repr of BaseEstimator, fit_predict, fit_transform and
set_output (outputs as numpy arrays, or pandas DataFrames where pandas is
installed), and a NotFittedError that is a ValueError and an
AttributeError, as scikit-learn's is.
"""

import functools
import inspect

try:
    from sklearn.base import BaseEstimator, ClusterMixin, TransformerMixin
    from sklearn.exceptions import NotFittedError

    HAVE_SKLEARN = True
except ImportError:
    HAVE_SKLEARN = False

    class NotFittedError(ValueError, AttributeError):
        """An estimator was used before fit."""

    class BaseEstimator:
        @classmethod
        def _get_param_names(cls):
            return sorted(p for p in inspect.signature(cls.__init__).parameters if p != "self")

        def get_params(self, deep=True):
            return {name: getattr(self, name) for name in self._get_param_names()}

        def set_params(self, **params):
            names = self._get_param_names()
            for key, value in params.items():
                if key not in names:
                    raise ValueError("Invalid parameter %r for estimator %s. Valid parameters are: %s."
                                     % (key, type(self).__name__, names))
                setattr(self, key, value)
            return self

        def __repr__(self):
            defaults = inspect.signature(type(self).__init__).parameters
            changed = []
            for key, value in self.get_params().items():
                default = defaults[key].default
                if not (default is value or (type(value) is type(default) and default == value)):
                    changed.append("%s=%r" % (key, value))
            return "%s(%s)" % (type(self).__name__, ", ".join(changed))

    class ClusterMixin:
        _estimator_type = "clusterer"

        def fit_predict(self, X, y=None, **fit_params):
            return self.fit(X, **fit_params).labels_

    def _wrapped(method):
        @functools.wraps(method)
        def wrapper(self, X, *args, **kwargs):
            out = method(self, X, *args, **kwargs)
            if getattr(self, "_output_container", "default") != "pandas":
                return out
            import pandas

            index = X.index if isinstance(X, pandas.DataFrame) else None
            return pandas.DataFrame(out, index=index, columns=self.get_feature_names_out())

        return wrapper

    class TransformerMixin:
        def __init_subclass__(cls, **kwargs):
            super().__init_subclass__(**kwargs)
            for name in ("transform", "fit_transform"):
                if name in cls.__dict__:
                    setattr(cls, name, _wrapped(cls.__dict__[name]))

        def fit_transform(self, X, y=None, **fit_params):
            return self.fit(X, y, **fit_params).transform(X)

        def set_output(self, *, transform=None):
            """transform="pandas": transform and fit_transform return
            DataFrames; "default": numpy arrays; None: unchanged."""
            if transform is None:
                return self
            if transform not in ("default", "pandas"):
                raise ValueError("set_output(transform=...) takes 'default' or 'pandas', not %r" % (transform,))
            if transform == "pandas":
                import pandas  # noqa: F401  (refused here, not at the first transform)
            self._output_container = transform
            return self
